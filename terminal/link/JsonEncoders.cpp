/*
 * Builds the terminal's outgoing JSON by hand so that the layout and escaping are fixed. TWriter
 * appends one member per line and tracks commas through FFirst and two-space indentation through
 * FDepth. QuoteText turns UTF-8 into a pure-ASCII string literal. EncodeLoginData and
 * EncodeLiveData write their members in a fixed order, using constant keys.
 */
#include "JsonEncoders.h"

#include "Utf8.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnit(std::string &out, uint32_t unit) {
  out += "\\u";
  out.push_back(kHex[(unit >> 12) & 0xF]);
  out.push_back(kHex[(unit >> 8) & 0xF]);
  out.push_back(kHex[(unit >> 4) & 0xF]);
  out.push_back(kHex[unit & 0xF]);
}

// One member per line; the writer keeps track of commas and indentation.
class TWriter {
public:
  void Open() {
    FOut += '{';
    FFirst = true;
    ++FDepth;
  }
  // An empty object stays "{}" on one line; otherwise the brace goes on its own line at the
  // parent's indent, because FDepth is lowered first.
  void Close() {
    --FDepth;
    if (!FFirst) {
      FOut += '\n';
      Indent();
    }
    FOut += '}';
    FFirst = false;
  }
  void Name(const char *name) {
    // A comma goes only before a member that is not the first at its level.
    if (!FFirst) FOut += ',';
    FOut += '\n';
    Indent();
    FOut += TEncoderJsonData::QuoteText(name);
    FOut += ": ";
    FFirst = true; // a nested object starts empty
  }
  void Text(const char *name, std::string_view value) {
    Name(name);
    FOut += TEncoderJsonData::QuoteText(value);
    FFirst = false;
  }
  void Number(const char *name, int64_t value) {
    Name(name);
    FOut += std::to_string(value);
    FFirst = false;
  }
  void EmptyArray(const char *name) {
    Name(name);
    FOut += "[]";
    FFirst = false;
  }
  std::string Take() { return std::move(FOut); }

private:
  void Indent() { FOut.append(static_cast<std::size_t>(FDepth) * 2, ' '); }

  std::string FOut;
  int FDepth = 0;
  bool FFirst = true;
};

} // namespace

std::string TEncoderJsonData::QuoteText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = Utf8::Next(utf8, pos);
    switch (cp) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '/': out += "\\/"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
      // Control characters and non-ASCII characters in the Basic Multilingual Plane take one unit;
      // DEL (127) is written as it is.
      if (cp < 32 || (cp > 127 && cp < 0x10000)) {
        AppendUnit(out, cp);
      } else if (cp >= 0x10000) {
        const uint32_t v = cp - 0x10000;
        AppendUnit(out, 0xD800 + (v >> 10));
        AppendUnit(out, 0xDC00 + (v & 0x3FF));
      } else {
        out.push_back(static_cast<char>(cp));
      }
    }
  }
  out += '"';
  return out;
}

std::string TEncoderJsonData::EncodeLoginData(const TLoginData &data) const {
  TWriter w;
  w.Open();
  w.Text("key", "001");
  w.Text("username", data.username);
  w.Text("password", data.password);
  w.Text("serverIp", data.serverIp);
  w.Close();
  return w.Take();
}

std::string TEncoderJsonData::EncodeLiveData(const TLiveData &data) const {
  TWriter w;
  w.Open();
  w.Text("message", "");
  w.Text("query", "");
  w.Text("errorCode", "001");
  // data is the one nested object: Open puts its brace after the colon and indents its members one
  // level deeper, and the Close after tasks returns to the outer level.
  w.Name("data");
  w.Open();
  w.Text("serverIp", data.data.serverIp);
  w.Number("terminalId", data.data.terminalId);
  w.Number("terminalGroupId", data.data.terminalGroupId);
  w.EmptyArray("tasks");
  w.Close();
  w.Text("list", "");
  w.Text("html", "");
  w.Text("uri", "");
  w.Text("success", "success");
  w.Text("key", "002");
  w.Close();
  return w.Take();
}
