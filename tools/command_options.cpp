/*
 * Turns a tool's arguments into plain words and named options, checked against a list of option
 * rules. It also answers help and version requests, reports usage errors and parses bounded
 * decimals. TCommandLine::Parse walks the arguments once, filling Words and Options, and returns
 * an error text or an empty string. Value reads an option back afterwards. AnswerHelpOrVersion and
 * UsageError print to stdout and stderr and return the exit status a tool can pass on: 0 and 2.
 */
#include "tools/command_options.h"

#include <charconv>

#include <algorithm>
#include <cstdio>

namespace {
// Linear search that returns the first rule with exactly this name, or null.
const TOptionRule* FindRule(const std::vector<TOptionRule>& rules, const std::string& name) {
  for (const TOptionRule& rule : rules)
    if (rule.Name == name) return &rule;
  return nullptr;
}

// A lone "-" counts as a word, not an option.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }
}  // namespace

std::string TCommandLine::Parse(const std::vector<std::string>& args,
                                const std::vector<TOptionRule>& rules) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // "--" ends the options, and every later argument becomes a word even if it starts with '-'.
    if (word == "--") {
      Words.insert(Words.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    if (!IsOption(word)) {
      Words.push_back(word);
      continue;
    }
    // Only words starting with "--" may carry "=value". For "--level=3", equals is 7 and the name
    // is "--level". For "-x=1", the whole word is the name.
    const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const TOptionRule* rule = FindRule(rules, name);
    if (!rule) return "unknown option '" + name + "'";
    if (Has(name)) return "option '" + name + "' given twice";
    if (!rule->TakesValue && equals != std::string::npos)
      return "option '" + name + "' takes no value";
    // A value-taking option that is the last argument and has no '=' has nothing left to take.
    if (rule->TakesValue && equals == std::string::npos && i + 1 == args.size())
      return "option '" + name + "' needs a value";
    // An option without a value is stored as "". Otherwise the value is the text after '=', which
    // may be empty, or the next argument. ++i consumes that next argument, so it is never parsed
    // as a word or option, even if it starts with '-'.
    Options[name] = !rule->TakesValue                ? ""
                    : equals != std::string::npos ? word.substr(equals + 1)
                                                  : args[++i];
  }
  return "";
}

std::optional<std::string> TCommandLine::Value(const std::string& name) const {
  auto found = Options.find(name);
  if (found == Options.end()) return std::nullopt;
  return found->second;
}

namespace {
// Looks only before the first "--", so "-- --help" is a plain word, not a request.
bool AsksFor(const std::vector<std::string>& args, const char* option) {
  const auto end = std::find(args.begin(), args.end(), "--");
  return std::find(args.begin(), end, option) != end;
}
}  // namespace

std::optional<int> AnswerHelpOrVersion(const TToolTexts& tool,
                                       const std::vector<std::string>& args) {
  // Help wins when both help and version are asked for.
  if (AsksFor(args, "--help") || AsksFor(args, "-h"))
    std::printf("%s\n%s", tool.Synopsis, tool.Help);
  else if (AsksFor(args, "--version"))
    std::printf("%s %s\n", tool.Name, QUORIN_VERSION);
  else
    return std::nullopt;
  return 0;
}

int UsageError(const TToolTexts& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", tool.Name,
               problem.c_str(), tool.Synopsis, tool.Name);
  // 2 is the usage-error status.
  return 2;
}

std::optional<std::uint64_t> ParseDecimal(const std::string& text, std::uint64_t low,
                                          std::uint64_t high) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // For an unsigned type from_chars accepts no sign and no leading spaces, and it reports an error
  // on overflow. Trailing text such as "12x" fails the stop check. With low 1 and high 65535,
  // "65536" is rejected.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
    return std::nullopt;
  return value;
}
