// The canonical text dump of a token tree, for tests: one token per line,
// nested contents and parameters indented below their owner, so that a
// test compares a whole tree as one text.
#include "guido/testing/tree_dump.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kvar {

namespace {

void Quote(std::ostream& out, const char* s) {
  if (!s) {
    out << "null";
    return;
  }
  out << '"';
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c; c++) {
    switch (*c) {
      case '\n': out << "\\n"; break;
      case '\t': out << "\\t"; break;
      case '\r': out << "\\r"; break;
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      default:
        if (*c < 32 || *c == 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", *c);
          out << hex;
        } else {
          out << *c;
        }
    }
  }
  out << '"';
}

void DumpOne(std::ostream& out, const GisToken* t, int depth) {
  for (int k = 0; k < depth; k++) out << "  ";
  switch (t->Type()) {
    case GTSequenz:
    case GTSegment: {
      const char* s2 = t->Type() == GTSequenz ? static_cast<const GisSequenz*>(t)->Sep2
                                              : static_cast<const GisSegment*>(t)->Sep2;
      out << (t->Type() == GTSequenz ? "Sequenz" : "Segment") << " sep2=";
      Quote(out, s2);
      break;
    }
    case GTTag:
    case GTTagBegin: {
      const GisTag* g = static_cast<const GisTag*>(t);
      out << (t->Type() == GTTag ? "Tag " : "TagBegin ") << g->Id << ' ';
      Quote(out, g->Name);
      if (t->Type() == GTTagBegin) {
        const GisTagEnd* e = static_cast<const GisTagBegin*>(t)->End;
        out << (!e ? " end=none" : e->Begin == t ? " end=linked" : " end=foreign");
      }
      break;
    }
    case GTTagEnd: {
      const GisTagBegin* b = static_cast<const GisTagEnd*>(t)->Begin;
      out << "TagEnd begin=";
      if (b)
        Quote(out, b->Name);
      else
        out << "none";
      break;
    }
    case GTNote: {
      const GisNote* n = static_cast<const GisNote*>(t);
      out << "Note ";
      Quote(out, n->Name);
      out << " acc=";
      Quote(out, n->Accedentials);
      out << " oct=" << n->Octave << " dur=" << n->Duration.n << '/' << n->Duration.d;
      break;
    }
    case GTParaInt: out << "ParaInt " << static_cast<const GisParaInt*>(t)->i; break;
    case GTParaReal: {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", static_cast<const GisParaReal*>(t)->x);
      out << "ParaReal " << text;
      break;
    }
    case GTParaStr:
      out << "ParaStr ";
      Quote(out, static_cast<const GisParaStr*>(t)->s);
      break;
    case GTComma: out << "Comma"; break;
    default: out << "Token"; break;
  }
  GisType type = t->Type();
  if (type == GTParaInt || type == GTParaReal || type == GTParaStr) {
    const GisPara* p = static_cast<const GisPara*>(t);
    if (p->Name) {
      out << " name=";
      Quote(out, p->Name);
    }
    if (p->Text) {
      out << " text=";
      Quote(out, p->Text);
    }
  }
  out << " sep=";
  Quote(out, t->Sep);
  out << '\n';
}

}  // namespace

std::string DumpTree(const GisToken* first) {
  std::ostringstream out;
  // Pending chains with their depth; parameters and contents are written
  // right after their owner, then the owner's Next chain continues.
  struct Item {
    const GisToken* t;
    int depth;
  };
  std::vector<Item> stack;
  if (first) stack.push_back({first, 0});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const GisToken* t = item.t;
    DumpOne(out, t, item.depth);
    if (t->Next) stack.push_back({t->Next, item.depth});
    const GisToken* inner = nullptr;
    switch (t->Type()) {
      case GTSequenz: inner = static_cast<const GisSequenz*>(t)->Contents; break;
      case GTSegment: inner = static_cast<const GisSegment*>(t)->Contents; break;
      case GTTag:
      case GTTagBegin: inner = static_cast<const GisTag*>(t)->Para; break;
      default: break;
    }
    if (inner) stack.push_back({inner, item.depth + 1});
  }
  return out.str();
}

}  // namespace kvar
