// The late store is a block the messages are appended to and taken from
// at the front; when the front has moved on, what is left is moved down
// before an append that would not fit, so the block never wraps and a
// message is always in one piece for the port buffer to copy.
#include "live/cycle_output.h"

#include <cstring>

namespace kvar {
namespace live {

namespace {
constexpr size_t kSizeField = 4;

uint32_t ReadSize(const uint8_t* p) {
  uint32_t size;
  std::memcpy(&size, p, kSizeField);
  return size;
}
}  // namespace

LateStore::LateStore(size_t capacityBytes)
    : bytes_(new uint8_t[capacityBytes]), capacity_(capacityBytes) {}

uint8_t* LateStore::Append(size_t size) {
  const size_t need = kSizeField + size;
  if (capacity_ - tail_ < need && head_ > 0) {
    std::memmove(bytes_.get(), bytes_.get() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  if (capacity_ - tail_ < need) return nullptr;
  const uint32_t size32 = static_cast<uint32_t>(size);
  std::memcpy(bytes_.get() + tail_, &size32, kSizeField);
  uint8_t* room = bytes_.get() + tail_ + kSizeField;
  tail_ += need;
  ++count_;
  return room;
}

size_t LateStore::Flush(OutputBuffer& out) {
  size_t written = 0;
  while (head_ != tail_) {
    const uint32_t size = ReadSize(bytes_.get() + head_);
    uint8_t* room = out.Reserve(0, size);
    if (!room) break;
    std::memcpy(room, bytes_.get() + head_ + kSizeField, size);
    head_ += kSizeField + size;
    --count_;
    ++written;
  }
  if (head_ == tail_) head_ = tail_ = 0;
  return written;
}

void CycleOutput::Begin(OutputBuffer& out, uint32_t frames, size_t emptyRoom) {
  out_ = &out;
  frames_ = frames;
  emptyRoom_ = emptyRoom;
  lastOffset_ = 0;
  counts_.waiting -= late_.Flush(out);
}

uint8_t* CycleOutput::Reserve(uint32_t offset, size_t size, SendResult* result) {
  SendResult ignored;
  SendResult& outcome = result ? *result : ignored;
  if (size == 0) {  // no message: nothing to send, nothing lost
    outcome = SendResult::Sent;
    return nullptr;
  }
  if (size > emptyRoom_ || size > UINT32_MAX - 8) {
    // No cycle could carry it: keeping it would hold up everything after.
    ++counts_.dropped;
    ++counts_.tooLarge;
    outcome = SendResult::Dropped;
    return nullptr;
  }
  if (frames_ > 0 && offset >= frames_) offset = frames_ - 1;
  if (offset < lastOffset_) offset = lastOffset_;
  if (late_.Empty()) {
    if (uint8_t* room = out_->Reserve(offset, size)) {
      lastOffset_ = offset;
      ++counts_.sent;
      outcome = SendResult::Sent;
      return room;
    }
  }
  // Behind the messages already waiting, so that none overtakes another.
  if (uint8_t* room = late_.Append(size)) {
    ++counts_.late;
    ++counts_.waiting;
    outcome = SendResult::Late;
    return room;
  }
  ++counts_.dropped;
  outcome = SendResult::Dropped;
  return nullptr;
}

SendResult CycleOutput::Send(uint32_t offset, const uint8_t* bytes, size_t size) {
  SendResult result;
  if (uint8_t* room = Reserve(offset, size, &result)) std::memcpy(room, bytes, size);
  return result;
}

}  // namespace live
}  // namespace kvar
