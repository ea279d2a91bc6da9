// Assembler text for calls, shared by tests that script movies made by swfgen. Lines are
// joined with an escaped newline, ready to go into the JSON of a movie.
#pragma once

#include <string>
#include <vector>

namespace swftest {

// `target.method(args)`, its result dropped; an empty target calls the function by name on the
// timeline. Arguments are push operands ('text', numbers, true, ...) or @path for the value at
// that path.
inline std::string pushArgs(const std::vector<std::string>& args) {
  std::string s;
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    s += (*it)[0] == '@' ? "push '" + it->substr(1) + "'\\ngetVariable\\n" : "push " + *it + "\\n";
  return s + "push " + std::to_string(args.size()) + "\\n";
}

// The call with its result left on the stack.
inline std::string callKeep(const std::string& target, const std::string& method, const std::vector<std::string>& args) {
  if (target.empty()) return pushArgs(args) + "push '" + method + "'\\ncallFunction\\n";
  return pushArgs(args) + "push '" + target + "'\\ngetVariable\\npush '" + method + "'\\ncallMethod\\n";
}

inline std::string call(const std::string& target, const std::string& method, const std::vector<std::string>& args) {
  return callKeep(target, method, args) + "pop\\n";
}

// trace(target.method(args))
inline std::string traceCall(const std::string& target, const std::string& method, const std::vector<std::string>& args) {
  return callKeep(target, method, args) + "trace\\n";
}

// trace(path.member.member...)
inline std::string traceMembers(const std::string& path, const std::vector<std::string>& members) {
  std::string s = "push '" + path + "'\\ngetVariable\\n";
  for (const auto& m : members) s += "push '" + m + "'\\ngetMember\\n";
  return s + "trace\\n";
}

// path.member = value (a push operand)
inline std::string setMember(const std::string& path, const std::string& member, const std::string& value) {
  return "push '" + path + "'\\ngetVariable\\npush '" + member + "'\\npush " + value + "\\nsetMember\\n";
}

}  // namespace swftest
