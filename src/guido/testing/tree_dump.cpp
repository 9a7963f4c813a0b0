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

// An absent text prints as the bare word null and an empty one as a pair of quotes, so a test can
// tell the two apart. Escaping line breaks keeps each token on one line of the dump.
void Quote(std::ostream& out, const char* s) {
  if (!s) {
    out << "null";
    return;
  }
  out << '"';
  // The bytes are read as unsigned because, where char is signed, bytes from 128 up would be
  // negative, pass the test for being below 32 and be escaped too.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c; c++) {
    switch (*c) {
      case '\n':
        out << "\\n";
        break;
      case '\t':
        out << "\\t";
        break;
      case '\r':
        out << "\\r";
        break;
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      default:
        // Byte 1 comes out as \x01 and byte 127 as \x7F, while bytes from 128 up pass through
        // unchanged, so UTF-8 text stays readable.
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

// Writes the line of this one token only; its contents, parameters and Next are left to DumpTree.
void DumpOne(std::ostream& out, const GuidoToken* t, int depth) {
  for (int k = 0; k < depth; k++) out << "  ";
  switch (t->Type()) {
    case TokenSequence:
    case TokenSegment: {
      // Sep2 is declared separately in the two container classes, not in a shared base, so each
      // needs its own cast.
      const char* s2 = t->Type() == TokenSequence ? static_cast<const GuidoSequence*>(t)->Sep2
                                                  : static_cast<const GuidoSegment*>(t)->Sep2;
      out << (t->Type() == TokenSequence ? "Sequence" : "Segment") << " sep2=";
      Quote(out, s2);
      break;
    }
    case TokenTag:
    case TokenTagBegin: {
      const GuidoTag* g = static_cast<const GuidoTag*>(t);
      out << (t->Type() == TokenTag ? "Tag " : "TagBegin ") << g->Id << ' ';
      Quote(out, g->Name);
      if (t->Type() == TokenTagBegin) {
        const GuidoTagEnd* e = static_cast<const GuidoTagBegin*>(t)->End;
        // "linked" requires the end to point back at this very begin; an end that names another
        // begin, or none, shows as "foreign".
        out << (!e ? " end=none" : e->Begin == t ? " end=linked" : " end=foreign");
      }
      break;
    }
    case TokenTagEnd: {
      const GuidoTagBegin* b = static_cast<const GuidoTagEnd*>(t)->Begin;
      out << "TagEnd begin=";
      if (b)
        Quote(out, b->Name);
      else
        out << "none";
      break;
    }
    case TokenNote: {
      const GuidoNote* n = static_cast<const GuidoNote*>(t);
      out << "Note ";
      Quote(out, n->Name);
      out << " acc=";
      Quote(out, n->Accidentals);
      // The fraction is printed as stored, not reduced, so durations of 2/8 and 1/4 give different
      // dumps.
      out << " oct=" << n->Octave << " dur=" << n->Duration.n << '/' << n->Duration.d;
      break;
    }
    case TokenParamInt:
      out << "ParamInt " << static_cast<const GuidoParamInt*>(t)->i;
      break;
    case TokenParamReal: {
      char text[64];
      // Seventeen significant digits tell any two different doubles apart; 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", static_cast<const GuidoParamReal*>(t)->x);
      out << "ParamReal " << text;
      break;
    }
    case TokenParamText:
      out << "ParamText ";
      Quote(out, static_cast<const GuidoParamText*>(t)->s);
      break;
    case TokenComma:
      out << "Comma";
      break;
    // The plain root token ends up here, and so does GuidoWrittenText, whose Text does not appear
    // in the dump.
    default:
      out << "Token";
      break;
  }
  TokenType type = t->Type();
  // Name and Text exist only in the GuidoParam classes, so the type must be checked before the
  // cast.
  if (type == TokenParamInt || type == TokenParamReal || type == TokenParamText) {
    const GuidoParam* p = static_cast<const GuidoParam*>(t);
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

std::string DumpTree(const GuidoToken* first) {
  std::ostringstream out;
  // Pending chains with their depth; parameters and contents are written
  // right after their owner, then the owner's Next chain continues.
  struct Item {
    const GuidoToken* t;
    int depth;
  };
  // At most one entry per nesting level is pending, so the stack grows with the depth of the tree
  // and not with the length of its chains.
  std::vector<Item> stack;
  if (first) stack.push_back({first, 0});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const GuidoToken* t = item.t;
    DumpOne(out, t, item.depth);
    // Next goes on the stack before the inner chain, so the inner chain is popped first: [c d] e
    // lists the sequence, c, d and then e. The other order would print e ahead of the contents.
    if (t->Next) stack.push_back({t->Next, item.depth});
    const GuidoToken* inner = nullptr;
    switch (t->Type()) {
      case TokenSequence:
        inner = static_cast<const GuidoSequence*>(t)->Contents;
        break;
      case TokenSegment:
        inner = static_cast<const GuidoSegment*>(t)->Contents;
        break;
      case TokenTag:
      case TokenTagBegin:
        inner = static_cast<const GuidoTag*>(t)->Params;
        break;
      default:
        break;
    }
    if (inner) stack.push_back({inner, item.depth + 1});
  }
  return out.str();
}

}  // namespace kvar
