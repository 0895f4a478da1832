// Command-line options as GNU tools take them: "--name VALUE" and
// "--name=VALUE" alike, short options with their value as the next word,
// flags without a value, "--" before operands that begin with '-', and "-"
// alone as an operand (standard input or output).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TOptionRule {
  std::string Name;  // "--key", "-o"
  bool TakesValue;
};

class TCommandLine {
 public:
  // Sorts args into options of rules and operands. Returns the problem as a
  // message (an unknown option, a missing or unwanted value, an option
  // given twice), or "" when the arguments are fine.
  std::string Parse(const std::vector<std::string>& args, const std::vector<TOptionRule>& rules);

  bool Has(const std::string& name) const { return Options.count(name) != 0; }
  // The option's value, or nothing when it was not given.
  std::optional<std::string> Value(const std::string& name) const;
  const std::vector<std::string>& Operands() const { return Words; }

 private:
  std::map<std::string, std::string> Options;
  std::vector<std::string> Words;
};

// An option's number within low..high, written in decimal digits only: no
// sign, no blanks, nothing after it, and never wrapped around when large.
std::optional<std::uint64_t> ParseDecimal(const std::string& text, std::uint64_t low,
                                          std::uint64_t high);

// What a tool says of itself.
struct TToolTexts {
  const char* Name;      // "quorin-cli"
  const char* Synopsis;  // "Usage: ..." lines
  const char* Help;      // the rest of --help
};

// --help (or -h) and --version before any "--" among args: prints the help
// or the name and version on standard output and returns 0; otherwise
// nothing.
std::optional<int> AnswerHelpOrVersion(const TToolTexts& tool,
                                       const std::vector<std::string>& args);

// Says what is wrong with the arguments, with the synopsis, on standard
// error; returns the exit status of wrong usage, 2.
int UsageError(const TToolTexts& tool, const std::string& problem);
