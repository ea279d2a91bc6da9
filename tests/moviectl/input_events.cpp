// A small JSON reader for the event lists (objects, arrays, strings with escapes, numbers,
// true, false, null) and the mapping of events onto the player's input operations.
#include "input_events.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

namespace swftest {

namespace {

// Only the field matching type holds meaning, and strings stay UTF-16. Object keys go into a map,
// so a repeated key keeps its last value, and get returns null for an absent key or for any value
// that is not an object.
struct Json {
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  bool b = false;
  double n = 0;
  std::u16string s;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  const Json* get(const std::string& k) const {
    auto it = members.find(k);
    return it == members.end() ? nullptr : &it->second;
  }
};

// The reader reads from t by reference, so the text must outlive it. p is the offset, and fail
// throws with it, to be caught in parseInputEvents.
struct Reader {
  const std::string& t;
  size_t p = 0;
  [[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + " at offset " + std::to_string(p)); }
  void ws() {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
  }
  bool eat(char c) {
    ws();
    if (p < t.size() && t[p] == c) return ++p, true;
    return false;
  }
  std::u16string str() {
    if (!eat('"')) fail("expected a string");
    std::u16string out;
    while (p < t.size() && t[p] != '"') {
      unsigned char c = static_cast<unsigned char>(t[p++]);
      if (c == '\\') {
        if (p >= t.size()) fail("unfinished escape");
        char e = t[p++];
        if (e == 'u') {
          if (p + 4 > t.size()) fail("short \\u escape");
          out += static_cast<char16_t>(std::strtoul(t.substr(p, 4).c_str(), nullptr, 16));
          p += 4;
        } else {
          out += static_cast<char16_t>(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
        }
        continue;
      }
      // UTF-8 to UTF-16
      uint32_t cp = c;
      // The lead byte gives the count of continuation bytes, and 0x3F >> more keeps its payload
      // bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (more) cp = c & (0x3F >> more);
      for (int k = 0; k < more && p < t.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[p++]) & 0x3F);
      // Code points past 0xFFFF become a surrogate pair: for U+1F600, 0xF600 >> 10 = 0x3D and
      // 0xF600 & 0x3FF = 0x200 give D83D DE00.
      if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
    }
    if (!eat('"')) fail("unterminated string");
    return out;
  }
  // The choice rests on the first character after whitespace. A string is peeked, not eaten,
  // because str eats its own quote. In arrays and objects a value must follow each comma, so a
  // trailing comma fails as an unexpected character. Anything that is no string, bracket, brace,
  // true, false or null goes to strtod, and fails if strtod reads nothing.
  Json value() {
    ws();
    Json j;
    if (p >= t.size()) fail("unexpected end");
    if (t[p] == '"') {
      j.type = Json::String;
      j.s = str();
    } else if (eat('[')) {
      j.type = Json::Array;
      if (!eat(']')) {
        do j.items.push_back(value());
        while (eat(','));
        if (!eat(']')) fail("expected ]");
      }
    } else if (eat('{')) {
      j.type = Json::Object;
      if (!eat('}')) {
        do {
          std::u16string k = str();
          if (!eat(':')) fail("expected :");
          j.members[std::string(k.begin(), k.end())] = value();
        } while (eat(','));
        if (!eat('}')) fail("expected }");
      }
    } else if (t.compare(p, 4, "true") == 0 || t.compare(p, 5, "false") == 0) {
      j.type = Json::Bool;
      j.b = t[p] == 't';
      p += j.b ? 4 : 5;
    } else if (t.compare(p, 4, "null") == 0) {
      // null only advances, and j keeps its default type Null.
      p += 4;
    } else {
      char* end = nullptr;
      j.type = Json::Number;
      j.n = std::strtod(t.c_str() + p, &end);
      if (end == t.c_str() + p) fail("unexpected character");
      p = static_cast<size_t>(end - t.c_str());
    }
    return j;
  }
};

// Each UTF-16 unit is cut to a char, which keeps ASCII names intact.
std::string ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Virtual key codes and the character each key types.
bool keyOf(const Json& key, int& code, int& ch) {
  static const std::map<std::string, std::pair<int, int>> names = {
      {"Tab", {9, 9}},         {"Enter", {13, 13}},      {"Escape", {27, 27}},     {"Space", {32, 32}},
      {"Backspace", {8, 8}},   {"Delete", {46, 0}},      {"Home", {36, 0}},        {"End", {35, 0}},
      {"PageUp", {33, 0}},     {"PageDown", {34, 0}},    {"Insert", {45, 0}},      {"ArrowLeft", {37, 0}},
      {"ArrowRight", {39, 0}}, {"ArrowUp", {38, 0}},     {"ArrowDown", {40, 0}},   {"LeftShift", {16, 0}},
      {"RightShift", {16, 0}}, {"LeftControl", {17, 0}}, {"RightControl", {17, 0}}, {"LeftAlt", {18, 0}},
      {"RightAlt", {18, 0}}};
  // A named key gives its code and the character it types, or 0 for keys that type none; a name
  // outside the table is rejected.
  if (key.type == Json::String) {
    auto it = names.find(ascii(key.s));
    if (it == names.end()) return false;
    code = it->second.first;
    ch = it->second.second;
    return true;
  }
  const Json* c = key.get("Char");
  if (!c || c->type != Json::String || c->s.size() != 1) return false;
  ch = c->s[0];
  // A one-unit Char types itself. Lowercase letters take the code of their capital, so a gives
  // code 65 with char 97, while 1 gives 49 for both.
  code = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
  return true;
}

InputEvent eventOf(const Json& j) {
  using C = moviectl::Player::TextControl;
  static const std::map<std::string, C> controls = {
      {"SelectAll", C::SelectAll}, {"Copy", C::Copy},         {"Cut", C::Cut},
      {"Paste", C::Paste},         {"Backspace", C::Backspace}, {"Delete", C::Delete},
      {"Enter", C::Enter},         {"MoveLeft", C::MoveLeft}, {"MoveRight", C::MoveRight},
      {"MoveLeftLine", C::MoveLeftLine}, {"MoveRightLine", C::MoveRightLine}};
  InputEvent e;
  const Json* type = j.get("type");
  if (!type || type->type != Json::String) throw std::runtime_error("an event without a type");
  e.type = ascii(type->s);
  // pos must have exactly two items, and a non-number item reads as 0.
  if (const Json* pos = j.get("pos")) {
    if (pos->type != Json::Array || pos->items.size() != 2) throw std::runtime_error("pos is [x, y]");
    e.x = pos->items[0].n;
    e.y = pos->items[1].n;
  }
  // Only Right sets the flag; any other btn leaves the left button.
  if (const Json* btn = j.get("btn")) e.right = ascii(btn->s) == "Right";
  if (e.type == "KeyDown" || e.type == "KeyUp") {
    const Json* key = j.get("key");
    if (!key || !keyOf(*key, e.keyCode, e.charCode)) throw std::runtime_error("unknown key");
  } else if (e.type == "TextInput") {
    const Json* cp = j.get("codepoint");
    // The codepoint is one or two UTF-16 units, so a character past 0xFFFF arrives as a surrogate
    // pair.
    if (!cp || cp->type != Json::String || cp->s.empty() || cp->s.size() > 2) throw std::runtime_error("codepoint is one character");
    e.text = cp->s;
  } else if (e.type == "TextControl") {
    const Json* code = j.get("code");
    auto it = code ? controls.find(ascii(code->s)) : controls.end();
    if (it == controls.end()) throw std::runtime_error("unknown text control");
    e.control = it->second;
  } else if (e.type == "SetClipboardText") {
    const Json* text = j.get("text");
    if (!text || text->type != Json::String) throw std::runtime_error("SetClipboardText needs text");
    e.text = text->s;
  } else if (e.type != "MouseMove" && e.type != "MouseDown" && e.type != "MouseUp" && e.type != "FocusGained" &&
             e.type != "FocusLost" && e.type != "Wait") {
    // Mouse, focus and Wait events need no field beyond type; any other name is refused.
    throw std::runtime_error("unknown event type " + e.type);
  }
  return e;
}

std::string utf8Of(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A high surrogate at the end goes on alone.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += moviectl::utf8Encode(c);
  }
  return out;
}

}  // namespace

bool parseInputEvents(const std::string& json, std::vector<std::vector<InputEvent>>& frames, std::string& error) {
  try {
    Reader r{json};
    Json list = r.value();
    r.ws();
    // Only whitespace may follow the list.
    if (r.p != json.size()) r.fail("text after the list");
    if (list.type != Json::Array) throw std::runtime_error("the events are a JSON array");
    // Starts with one empty group and opens a new one at each Wait, which is never stored. So n
    // Waits give n + 1 groups, and an empty list gives one empty group.
    frames.assign(1, {});
    for (const Json& j : list.items) {
      InputEvent e = eventOf(j);
      if (e.type == "Wait")
        frames.emplace_back();
      else
        frames.back().push_back(e);
    }
    return true;
  } catch (const std::exception& ex) {
    error = ex.what();
    return false;
  }
}

void applyInputEvent(moviectl::Player& player, const InputEvent& e) {
  // Every mouse event first moves the pointer, scaled by 20 into the player's units, so a press
  // lands at its pos. A right-button press or release moves the pointer but presses nothing.
  if (e.type == "MouseMove" || e.type == "MouseDown" || e.type == "MouseUp") {
    player.mouseMove(e.x * 20, e.y * 20);
    if (e.right) return;  // the right button belongs to the host's menu
    if (e.type == "MouseDown") player.mouseDown();
    if (e.type == "MouseUp") player.mouseUp();
  } else if (e.type == "KeyDown") {
    player.keyDown(e.keyCode, e.charCode);
  } else if (e.type == "KeyUp") {
    player.keyUp(e.keyCode);
  } else if (e.type == "TextInput") {
    // Each UTF-16 unit goes to charInput on its own.
    for (char16_t u : e.text) player.charInput(u);
  } else if (e.type == "TextControl") {
    player.textControl(e.control);
  } else if (e.type == "SetClipboardText") {
    player.setClipboardText(utf8Of(e.text));
  } else if (e.type == "FocusGained" || e.type == "FocusLost") {
    player.focusChanged(e.type == "FocusGained");
  }
}

}  // namespace swftest
