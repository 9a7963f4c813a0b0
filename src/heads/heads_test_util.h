// Test helpers for the score traversal: a small reader that builds token
// trees from score texts (notes with accidentals, octave and duration, rests,
// sequences, segments, commas, tags with parameters, ranges) with the same
// separator layout as the score reader, so that written trees give the text
// back; and printers for identifiers, times and written trees.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/testing/note_list.h"
#include "guido/token_tree.h"
#include "guido/token_writer.h"
#include "heads/voice_id.h"

namespace kvar {
namespace testutil {

class MiniReader {
 public:
  explicit MiniReader(const std::string& text) : s_(text) {}

  // The root token (carrying the leading blanks) and the tree behind it.
  GuidoToken* Read() {
    GuidoToken* root = new (pool_) GuidoToken(Blanks().c_str());
    GuidoToken** slot = &root->Next;
    ReadChain(slot, '\0');
    return root;
  }

 private:
  std::string Blanks() {
    size_t start = p_;
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) p_++;
    return s_.substr(start, p_ - start);
  }
  bool At(char c) const { return p_ < s_.size() && s_[p_] == c; }
  long Number() {
    long sign = 1;
    if (At('-')) {
      sign = -1;
      p_++;
    }
    long v = 0;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])))
      v = v * 10 + (s_[p_++] - '0');
    return sign * v;
  }

  // Reads tokens into *slot until the closing character.
  void ReadChain(GuidoToken** slot, char close) {
    std::vector<GuidoTagBegin*> ranges;
    while (p_ < s_.size() && !At(close)) {
      GuidoToken* t = nullptr;
      char c = s_[p_];
      if (c == '[' || c == '{') {
        p_++;
        std::string sep = Blanks();
        GuidoToken* contents = nullptr;
        ReadChain(&contents, c == '[' ? ']' : '}');
        p_++;
        std::string sep2 = Blanks();
        if (c == '[') {
          auto* q = new (pool_) GuidoSequence(contents, sep.c_str());
          q->Sep2 = CopyText(&pool_, sep2.c_str());
          t = q;
        } else {
          auto* q = new (pool_) GuidoSegment(contents, sep.c_str());
          q->Sep2 = CopyText(&pool_, sep2.c_str());
          t = q;
        }
      } else if (c == ',') {
        p_++;
        t = new (pool_) GuidoComma(Blanks().c_str());
      } else if (c == ')') {
        p_++;
        GuidoTagBegin* begin = ranges.empty() ? nullptr : ranges.back();
        if (!ranges.empty()) ranges.pop_back();
        auto* e = new (pool_) GuidoTagEnd(begin, Blanks().c_str());
        if (begin) begin->End = e;
        t = e;
      } else if (c == '\\' || c == '(' || c == '|') {
        t = ReadTag(ranges);
      } else {
        t = ReadNote();
      }
      *slot = t;
      slot = &t->Next;
    }
  }

  GuidoToken* ReadTag(std::vector<GuidoTagBegin*>& ranges) {
    std::string name;
    std::string sep;
    if (At('|')) {
      p_++;
      name = "|";
    } else if (At('\\')) {
      p_++;
      while (p_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p_]))) name += s_[p_++];
    }
    sep = Blanks();
    GuidoToken* para = nullptr;
    GuidoToken** last = &para;
    GuidoToken* lastParam = nullptr;
    if (At('<')) {
      p_++;
      sep += "<" + Blanks();
      while (!At('>')) {
        GuidoToken* q;
        if (At('"')) {
          size_t end = s_.find('"', p_ + 1);
          q = new (pool_) GuidoParamText(s_.substr(p_ + 1, end - p_ - 1).c_str());
          p_ = end + 1;
        } else {
          size_t start = p_;
          while (p_ < s_.size() &&
                 (std::isdigit(static_cast<unsigned char>(s_[p_])) || At('-') || At('.')))
            p_++;
          std::string num = s_.substr(start, p_ - start);
          if (num.find('.') != std::string::npos)
            q = new (pool_) GuidoParamReal(std::stod(num));
          else
            q = new (pool_) GuidoParamInt(static_cast<int16_t>(std::stol(num)));
        }
        std::string psep = Blanks();
        if (At(',')) {
          p_++;
          psep += "," + Blanks();
        }
        q->Sep = CopyText(&pool_, psep.c_str());
        *last = q;
        last = &q->Next;
        lastParam = q;
      }
      p_++;
      std::string after = Blanks();
      if (lastParam)
        AppendTexts(&pool_, &lastParam->Sep, ">", after.c_str());
      else
        sep += ">" + after;
    }
    if (At('(')) {
      p_++;
      std::string after = Blanks();
      if (lastParam)
        AppendTexts(&pool_, &lastParam->Sep, "(", after.c_str());
      else
        sep += "(" + after;
      auto* b = new (pool_) GuidoTagBegin(name.c_str(), para, sep.c_str());
      ranges.push_back(b);
      return b;
    }
    return new (pool_) GuidoTag(name.c_str(), para, sep.c_str());
  }

  GuidoToken* ReadNote() {
    std::string name;
    while (p_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[p_])) || At('_')))
      name += s_[p_++];
    std::string acc;
    while (At('#') || At('&')) acc += s_[p_++];
    if (At('-') || (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))))
      octave_ = static_cast<int16_t>(Number());
    if (At('*') || At('/')) {
      long n = 1, d = 1;
      if (At('*')) {
        p_++;
        n = Number();
      }
      if (At('/')) {
        p_++;
        d = Number();
      }
      duration_ = frac(n, d);
    }
    return new (pool_) GuidoNote(name.c_str(), acc.c_str(), octave_, duration_, Blanks().c_str());
  }

  // The tokens outlive the reader; its pool leaves them their blocks.
  SmallPool pool_;
  std::string s_;
  size_t p_ = 0;
  int16_t octave_ = 1;
  frac duration_{1, 4};
};

inline GuidoToken* ReadScore(const std::string& text) { return MiniReader(text).Read(); }

// The tree written with separators, from the writer's initial state (with
// wideSyntax, from the start of a score in the wider syntax).
inline std::string Written(GuidoToken* first, bool wideSyntax = false) {
  if (!first) return "";
  GuidoWriteState state;
  if (wideSyntax) {
    state.WideSyntax = true;
    state.Start();
  }
  std::ostringstream out;
  first->Stream(out, 1, state);
  return out.str();
}

// An identifier as dotted character codes: "" for the root, "1.2" below.
inline std::string IdText(const std::string& id);
inline std::string IdText(const VoiceId& id) { return IdText(id.Text()); }
inline std::string IdText(const std::string& id) {
  std::string out;
  for (unsigned char c : id) {
    if (!out.empty()) out += '.';
    out += std::to_string(c);
  }
  return out;
}

// A short name of one token: note text, [ { , ) or the tag's name.
inline std::string TokenText(GuidoToken* t) {
  switch (TypeOfToken(t)) {
    case TokenNote: {
      GuidoNote* n = static_cast<GuidoNote*>(t);
      std::string s = n->Name ? n->Name : "";
      if (n->Accidentals) s += n->Accidentals;
      if (s != "_") s += std::to_string(n->Octave);
      return s;
    }
    case TokenSequence:
      return "[";
    case TokenSegment:
      return "{";
    case TokenComma:
      return ",";
    case TokenTagEnd:
      return ")";
    case TokenTag:
      return std::string("\\") + static_cast<GuidoTag*>(t)->Name;
    case TokenTagBegin:
      return std::string("\\") + static_cast<GuidoTag*>(t)->Name + "(";
    case TokenPlain:
      return "root";
    default:
      return "?";
  }
}

}  // namespace testutil
}  // namespace kvar
