// The chunk heap: pieces are aligned, apart and writable; a chunk is
// unmapped when its last piece is freed, whatever the order of the frees;
// a request larger than a chunk gets its own mapping; two threads allocate
// and free at once. The large buffers' lists and texts. Last, the XML
// library parses, edits and prints documents in the chunk heap.
#include "musicxml/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <thread>
#include <vector>

namespace kvar {
namespace musicxml {
namespace {

// A piece of size bytes from heap, filled with tag.
unsigned char* Filled(ChunkHeap& heap, size_t size, unsigned char tag) {
  auto* piece = static_cast<unsigned char*>(heap.Allocate(size));
  if (piece) std::memset(piece, tag, size);
  return piece;
}

bool HoldsOnly(const unsigned char* piece, size_t size, unsigned char tag) {
  for (size_t i = 0; i < size; ++i)
    if (piece[i] != tag) return false;
  return true;
}

TEST(ChunkHeap, PiecesAreAlignedApartAndKeepWhatIsWritten) {
  ChunkHeap heap;
  const size_t sizes[] = {0, 1, 63, 64, 65, 1000, 32768, 200000};
  std::vector<std::pair<unsigned char*, size_t>> pieces;
  unsigned char tag = 1;
  for (int round = 0; round < 40; ++round)
    for (size_t size : sizes) {
      unsigned char* piece = Filled(heap, size, tag);
      ASSERT_NE(piece, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % ChunkHeap::kAlignment, 0u) << size;
      pieces.push_back({piece, size});
      ++tag;
    }
  tag = 1;
  for (const auto& piece : pieces) EXPECT_TRUE(HoldsOnly(piece.first, piece.second, tag++));
  EXPECT_GT(heap.MappedChunks(), 4u);
  for (const auto& piece : pieces) heap.Free(piece.first);
  EXPECT_EQ(heap.MappedChunks(), 0u);
  heap.Free(nullptr);
}

// A heap told to keep chunks keeps up to that many empty ones mapped and
// hands them out again before mapping new ones; the pieces in a kept chunk
// are whole; a large mapping is never kept; keeping fewer unmaps the rest.
TEST(ChunkHeap, KeptChunksAreHandedOutAgainUpToTheBound) {
  const size_t size = 32768;  // 63 a chunk
  ChunkHeap heap;
  heap.Keep(2);
  std::vector<unsigned char*> pieces;
  for (int i = 0; i < 130; ++i) pieces.push_back(Filled(heap, size, 1));
  ASSERT_EQ(heap.MappedChunks(), 3u);
  std::vector<uintptr_t> chunks;
  for (unsigned char* piece : pieces) {
    const uintptr_t chunk = reinterpret_cast<uintptr_t>(piece) & ~(ChunkHeap::kChunkSize - 1);
    if (std::find(chunks.begin(), chunks.end(), chunk) == chunks.end()) chunks.push_back(chunk);
  }
  for (unsigned char* piece : pieces) heap.Free(piece);
  EXPECT_EQ(heap.KeptChunks(), 2u);
  EXPECT_EQ(heap.MappedChunks(), 2u);
  unsigned char* large = Filled(heap, 3 * ChunkHeap::kChunkSize, 2);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(heap.MappedChunks(), 3u);
  heap.Free(large);
  EXPECT_EQ(heap.MappedChunks(), 2u) << "a large mapping goes with its piece";

  // 130 pieces fill the two kept chunks and one new one.
  pieces.clear();
  for (int i = 0; i < 130; ++i) {
    pieces.push_back(Filled(heap, size, static_cast<unsigned char>(10 + i)));
    ASSERT_NE(pieces.back(), nullptr);
  }
  EXPECT_EQ(heap.KeptChunks(), 0u);
  EXPECT_EQ(heap.MappedChunks(), 3u);
  // The kept chunks first (the new one may lie where the unmapped one was).
  for (size_t i = 0; i < 2 * 63; ++i) {
    const uintptr_t chunk = reinterpret_cast<uintptr_t>(pieces[i]) & ~(ChunkHeap::kChunkSize - 1);
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), chunk), chunks.end()) << i;
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    EXPECT_TRUE(HoldsOnly(pieces[i], size, static_cast<unsigned char>(10 + i))) << i;
  for (unsigned char* piece : pieces) heap.Free(piece);
  EXPECT_EQ(heap.KeptChunks(), 2u);
  heap.Keep(1);
  EXPECT_EQ(heap.KeptChunks(), 1u);
  EXPECT_EQ(heap.MappedChunks(), 1u);
  heap.Keep(0);
  EXPECT_EQ(heap.MappedChunks(), 0u);
  // The bound is at most kMostKept.
  heap.Keep(1000);
  pieces.clear();
  for (size_t i = 0; i < 63 * (ChunkHeap::kMostKept + 2); ++i)
    pieces.push_back(Filled(heap, size, 3));
  for (unsigned char* piece : pieces) heap.Free(piece);
  EXPECT_EQ(heap.KeptChunks(), ChunkHeap::kMostKept);
  // The heap's end unmaps what it keeps.
}

// Pieces of 32 KB, the XML library's page: 63 fit in a chunk beside its
// header, so 130 take three chunks.
TEST(ChunkHeap, AChunkGoesWithItsLastPieceInAnyOrderOfFrees) {
  const size_t size = 32768;
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    ChunkHeap heap;
    std::vector<void*> pieces;
    for (int i = 0; i < 130; ++i) pieces.push_back(heap.Allocate(size));
    ASSERT_EQ(heap.MappedChunks(), 3u);
    if (order == 1) std::reverse(pieces.begin(), pieces.end());
    if (order == 2) {  // every other one first, then the rest
      std::vector<void*> even, odd;
      for (size_t i = 0; i < pieces.size(); ++i) (i % 2 ? odd : even).push_back(pieces[i]);
      pieces = even;
      pieces.insert(pieces.end(), odd.begin(), odd.end());
    }
    std::vector<size_t> chunks;
    for (void* piece : pieces) {
      heap.Free(piece);
      chunks.push_back(heap.MappedChunks());
    }
    // In order, a chunk goes as soon as its 63rd piece is freed; the other
    // orders free all chunks' last pieces near the end.
    if (order == 0) {
      EXPECT_EQ(chunks[61], 3u);
      EXPECT_EQ(chunks[62], 2u);
      EXPECT_EQ(chunks[125], 1u);
    }
    if (order == 2) {
      EXPECT_EQ(chunks[64], 3u);
    }
    EXPECT_EQ(heap.MappedChunks(), 0u);
  }
}

TEST(ChunkHeap, OnePieceKeepsItsChunkAndOnlyIt) {
  ChunkHeap heap;
  void* first = heap.Allocate(1000);
  std::vector<void*> more;
  // Enough to fill the first chunk and two more.
  for (int i = 0; i < 3 * 64; ++i) more.push_back(heap.Allocate(ChunkHeap::kChunkSize / 64));
  EXPECT_EQ(heap.MappedChunks(), 4u);
  for (void* p : more) heap.Free(p);
  EXPECT_EQ(heap.MappedChunks(), 1u);
  // The emptied chunk new pieces were carved from went; a new one is
  // mapped rather than the rest of the first chunk used again.
  void* again = heap.Allocate(1000);
  EXPECT_EQ(heap.MappedChunks(), 2u);
  heap.Free(first);
  EXPECT_EQ(heap.MappedChunks(), 1u);
  heap.Free(again);
  EXPECT_EQ(heap.MappedChunks(), 0u);
}

TEST(ChunkHeap, RequestsLargerThanAChunkGetTheirOwnMapping) {
  ChunkHeap heap;
  unsigned char* small = Filled(heap, 100, 7);
  const size_t sizes[] = {ChunkHeap::kChunkSize - ChunkHeap::kAlignment,
                          ChunkHeap::kChunkSize - ChunkHeap::kAlignment + 1, ChunkHeap::kChunkSize,
                          5 * ChunkHeap::kChunkSize + 12345};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    unsigned char* large = Filled(heap, size, 9);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.MappedChunks(), 2u);
    EXPECT_TRUE(HoldsOnly(large, size, 9));
    heap.Free(large);
    EXPECT_EQ(heap.MappedChunks(), 1u);
  }
  EXPECT_TRUE(HoldsOnly(small, 100, 7));
  heap.Free(small);
  EXPECT_EQ(heap.MappedChunks(), 0u);
  EXPECT_EQ(heap.Allocate(SIZE_MAX - 10), nullptr);
  EXPECT_EQ(heap.MappedChunks(), 0u);
}

// Each thread keeps a window of its own pieces, frees the oldest as it
// goes and checks that no piece was written by the other thread.
TEST(ChunkHeap, TwoThreadsAllocateAndFreeAtOnce) {
  ChunkHeap heap;
  bool intact[2] = {true, true};
  auto work = [&heap](unsigned char tag, bool* ok) {
    std::vector<std::pair<unsigned char*, size_t>> window;
    for (int i = 0; i < 20000; ++i) {
      size_t size = 64 + static_cast<size_t>(i % 7) * 5000 + (i % 1000 == 0 ? 3 << 20 : 0);
      unsigned char* piece = Filled(heap, size, tag);
      if (!piece) {
        *ok = false;
        return;
      }
      window.push_back({piece, size});
      if (window.size() > 300) {
        *ok = *ok && HoldsOnly(window.front().first, window.front().second, tag);
        heap.Free(window.front().first);
        window.erase(window.begin());
      }
    }
    for (const auto& piece : window) {
      *ok = *ok && HoldsOnly(piece.first, piece.second, tag);
      heap.Free(piece.first);
    }
  };
  std::thread first(work, 0x5A, &intact[0]);
  std::thread second(work, 0xA5, &intact[1]);
  first.join();
  second.join();
  EXPECT_TRUE(intact[0]);
  EXPECT_TRUE(intact[1]);
  EXPECT_EQ(heap.MappedChunks(), 0u);
}

// Prepared chunks are handed out in order before new ones are mapped; the
// rest go when the preparation is dropped, the ones handed out with their
// last piece.
TEST(ChunkHeap, PreparedChunksComeFirstAndTheRestIsDropped) {
  ChunkHeap heap;
  char *begin = nullptr, *end = nullptr;
  EXPECT_FALSE(heap.Prepare(ChunkHeap::kChunkSize, &begin, &end));  // too little to prepare
  EXPECT_EQ(heap.NextPrepared(), nullptr);
  ASSERT_TRUE(heap.Prepare(4 * ChunkHeap::kChunkSize + 100, &begin, &end));
  EXPECT_EQ(end - begin, static_cast<ptrdiff_t>(4 * ChunkHeap::kChunkSize));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(begin) % ChunkHeap::kChunkSize, 0u);
  char *again, *againEnd;
  EXPECT_FALSE(heap.Prepare(4 * ChunkHeap::kChunkSize, &again, &againEnd));  // one at a time
  EXPECT_EQ(heap.MappedChunks(), 4u);
  // 63 pages of 32 KB fill a chunk: the 64th starts the second.
  std::vector<unsigned char*> pages;
  for (int i = 0; i < 64; ++i) pages.push_back(Filled(heap, 32768, static_cast<unsigned char>(i)));
  EXPECT_GE(reinterpret_cast<char*>(pages[0]), begin);
  EXPECT_LT(reinterpret_cast<char*>(pages[62]), begin + ChunkHeap::kChunkSize);
  EXPECT_EQ(reinterpret_cast<char*>(pages[63]) - ChunkHeap::kAlignment,
            begin + ChunkHeap::kChunkSize);
  EXPECT_EQ(heap.NextPrepared(), begin + 2 * ChunkHeap::kChunkSize);
  EXPECT_EQ(heap.MappedChunks(), 4u);
  heap.DropPrepared();
  EXPECT_EQ(heap.NextPrepared(), nullptr);
  EXPECT_EQ(heap.MappedChunks(), 2u);
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE(HoldsOnly(pages[i], 32768, static_cast<unsigned char>(i)));
  // The next chunk is a new mapping.
  for (int i = 0; i < 63; ++i) pages.push_back(Filled(heap, 32768, 1));
  EXPECT_EQ(heap.MappedChunks(), 3u);
  for (unsigned char* page : pages) heap.Free(page);
  EXPECT_EQ(heap.MappedChunks(), 0u);
  EXPECT_TRUE(heap.Prepare(2 * ChunkHeap::kChunkSize, &begin, &end));  // once dropped, again
  heap.DropPrepared();
  EXPECT_EQ(heap.MappedChunks(), 0u);
}

// A list grown from a few elements past the size of a mapping of its own
// keeps them through every move; copies, swaps and a text as well.
TEST(HugeBuffers, ListsAndTextsOnEitherSideOfTheMinimum) {
  HugeVector<size_t> list;
  for (size_t i = 0; i < 3 * kHugeBufferMinimum / sizeof(size_t); ++i) list.push_back(i * 7);
  HugeVector<size_t> copy = list, small = {1, 2, 3};
  copy.swap(small);
  ASSERT_EQ(small.size(), list.size());
  for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(small[i], i * 7);
  EXPECT_EQ(copy, (HugeVector<size_t>{1, 2, 3}));
  // Large enough to be filled on threads before it is handed out.
  HugeText text(20 * kHugeBufferMinimum + 3, 'x');
  text += "end";
  EXPECT_EQ(text.size(), 20 * kHugeBufferMinimum + 6);
  EXPECT_EQ(text.find_first_not_of('x'), text.size() - 3);
  EXPECT_EQ(text.substr(text.size() - 4), "xend");
  HugeVector<size_t>().swap(list);
  EXPECT_THROW(HugePageAllocator<size_t>().allocate(SIZE_MAX / 4), std::bad_alloc);
}

// With the heap installed, as kvar runs: two threads parse (with memory
// filled ahead, which one of them gets), edit and print documents of many
// pages and large texts; each gets back what it built.
TEST(ChunkHeap, TheXmlLibraryWorksInIt) {
  UseChunkHeapForXml();
  auto build = [](int tag, std::string* printed) {
    std::string text = "<score>";
    for (int i = 0; i < 20000; ++i)
      text +=
          "<note n=\"" + std::to_string(i) + "\"><step>" + std::to_string(tag) + "</step></note>";
    text += "</score>";
    for (int round = 0; round < 3; ++round) {
      pugi::xml_document document;
      {
        XmlMemoryAhead ahead(8 * text.size());
        if (!document.load_buffer(text.data(), text.size())) return;
      }
      const std::string large(3 << 20, static_cast<char>('a' + tag));
      for (pugi::xml_node note : document.document_element().children("note"))
        if (note.attribute("n").as_int() % 5000 == 0)
          note.append_child("words").text() = large.c_str();
      std::ostringstream out;
      document.save(out, "", pugi::format_raw);
      *printed = out.str();
    }
  };
  std::string printed[2];
  std::thread first(build, 1, &printed[0]);
  std::thread second(build, 2, &printed[1]);
  first.join();
  second.join();
  for (int tag = 1; tag <= 2; ++tag) {
    const std::string& text = printed[tag - 1];
    ASSERT_GT(text.size(), size_t(12) << 20) << tag;
    EXPECT_NE(text.find("<note n=\"19999\"><step>" + std::to_string(tag) + "</step></note>"),
              std::string::npos);
    EXPECT_NE(text.find("<note n=\"5000\"><step>" + std::to_string(tag) + "</step><words>" +
                        std::string(100, static_cast<char>('a' + tag))),
              std::string::npos);
    EXPECT_EQ(text.find(std::string(4, static_cast<char>('a' + 3 - tag))), std::string::npos);
  }
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
