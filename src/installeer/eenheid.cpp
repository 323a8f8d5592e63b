// The unit file: its text, and the program path read back from it.
//
// systemd reads ExecStart as words: a word in double quotes may hold any
// character, with C escapes for the backslash, the quote and control
// characters. Independently of quoting it expands "%" specifiers in every
// word and, when it runs the command, "$" variables in the arguments only;
// "%%" and, in an argument, "$$" stand for the plain characters. Every
// word is written quoted and escaped so, and the program path read back by
// undoing exactly that.
//
// systemd refuses to start an executable whose own path holds a quote, a
// backslash or a control character ("Executable name contains special
// characters"), a check it makes on that path only, not on the arguments.
// So the unit runs a plain shell that replaces itself by the program, which
// it gets as an argument: every path a file can have starts that way, a
// home like /home/o'brien included. (Not env(1): it takes an argument with
// "=" for a variable, and a path like /opt/a=b/kavelo would never run.)
#include <cstdint>

#include <fmt/format.h>

#include "installeer/installeer.h"
#include "installeer/intern/utf8.h"
#include "kern/aanhalen.h"

namespace kavelo::installeer {
namespace {

constexpr std::string_view kStarter = "/bin/sh";
// $0 is the program, $@ its arguments.
constexpr std::string_view kScript = "exec \"$0\" \"$@\"";

using detail::Utf8;

// systemd ignores a line that is not UTF-8: other bytes are written as \xNN.
// argument: "$" is doubled, since systemd expands variables there.
std::string woord(std::string_view s, bool argument) {
  std::string uit = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = Utf8(s, i);
      if (n == 0) {
        uit += fmt::format("\\x{:02x}", c);
      } else {
        uit += s.substr(i, n);
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '\\':
        uit += "\\\\";
        break;
      case '"':
        uit += "\\\"";
        break;
      case '%':
        uit += "%%";
        break;
      case '$':
        uit += argument ? "$$" : "$";
        break;
      case '\n':
        uit += "\\n";
        break;
      case '\t':
        uit += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          uit += fmt::format("\\x{:02x}", c);
        } else {
          uit += static_cast<char>(c);
        }
    }
  }
  return uit + "\"";
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// doubled ("%%", "$$") -> single, left to right.
std::string ontdubbel(std::string_view s, char teken) {
  std::string uit;
  for (std::size_t i = 0; i < s.size(); ++i) {
    uit += s[i];
    if (s[i] == teken && i + 1 < s.size() && s[i + 1] == teken) ++i;
  }
  return uit;
}

// The words of an ExecStart value as systemd splits them: quoted (single
// or double) or bare, with C escapes either way. Specifiers are undone
// before, variables after.
std::vector<std::string> woorden(std::string_view regel) {
  std::vector<std::string> uit;
  std::size_t i = 0;
  for (;;) {
    while (i < regel.size() && (regel[i] == ' ' || regel[i] == '\t')) ++i;
    if (i >= regel.size()) return uit;
    std::string woord;
    char aanhaling = '\0';
    for (; i < regel.size(); ++i) {
      const char c = regel[i];
      if (aanhaling == '\0' && (c == ' ' || c == '\t')) break;
      if (aanhaling == '\0' && (c == '"' || c == '\'')) {
        aanhaling = c;
        continue;
      }
      if (c == aanhaling) {
        aanhaling = '\0';
        continue;
      }
      if (c != '\\' || i + 1 >= regel.size()) {
        woord += c;
        continue;
      }
      const char e = regel[++i];
      switch (e) {
        case 'n':
          woord += '\n';
          break;
        case 't':
          woord += '\t';
          break;
        case 'r':
          woord += '\r';
          break;
        case 'a':
          woord += '\a';
          break;
        case 'b':
          woord += '\b';
          break;
        case 'f':
          woord += '\f';
          break;
        case 'v':
          woord += '\v';
          break;
        case 'x':
          if (i + 2 < regel.size() && hex(regel[i + 1]) >= 0 && hex(regel[i + 2]) >= 0) {
            woord += static_cast<char>(hex(regel[i + 1]) * 16 + hex(regel[i + 2]));
            i += 2;
          } else {
            woord += e;
          }
          break;
        default:
          woord += e;  // \\, \", \' and the rest stand for themselves
      }
    }
    uit.push_back(std::move(woord));
  }
}

// A control character or a byte that is not UTF-8.
bool heeftStuurteken(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f || Utf8(s, i) == 0) return true;
    i += Utf8(s, i) - 1;
  }
  return false;
}

}  // namespace

std::string Eenheidnaam() {
  return std::string(kLabel) + ".service";
}

kern::Uitkomst<std::string> Eenheid(const std::string& programma, const std::vector<std::string>& argumenten,
                                    const std::string& logmap) {
  const std::string uitvoer = logmap + "/uitvoer.log";
  if (heeftStuurteken(uitvoer)) {
    return kern::Mis(kern::Fout::Nieuw("het pad " + kern::Aanhalen(uitvoer) + " past niet in een systemd-eenheid"));
  }
  std::string start = std::string(kStarter) + " -c " + woord(kScript, true) + " " + woord(programma, true);
  for (const auto& a : argumenten) start += " " + woord(a, true);
  std::string log;
  for (char c : uitvoer) log += c == '%' ? std::string("%%") : std::string(1, c);
  return "[Unit]\n"
         "Description=Morvan Kavelo\n"
         "After=graphical-session.target\n"
         "PartOf=graphical-session.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         start +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=10\n"
         "StandardOutput=append:" +
         log +
         "\n"
         "StandardError=append:" +
         log +
         "\n"
         "\n"
         "[Install]\n"
         "WantedBy=graphical-session.target\n";
}

std::string ProgrammaUit(std::string_view eenheid) {
  std::size_t begin = 0;
  std::string_view regel;
  for (;;) {
    if (begin >= eenheid.size()) return {};
    std::size_t eind = eenheid.find('\n', begin);
    if (eind == std::string_view::npos) eind = eenheid.size();
    regel = eenheid.substr(begin, eind - begin);
    begin = eind + 1;
    while (!regel.empty() && (regel.front() == ' ' || regel.front() == '\t')) regel.remove_prefix(1);
    if (regel.starts_with("ExecStart=")) break;
  }
  regel.remove_prefix(10);
  const std::vector<std::string> w = woorden(ontdubbel(regel, '%'));
  if (w.empty()) return {};
  // The shell that starts the program; else (a unit of an older version,
  // or one written by hand) the program itself comes first.
  if (w.size() >= 4 && w[0] == kStarter && w[1] == "-c" && ontdubbel(w[2], '$') == kScript) {
    return ontdubbel(w[3], '$');
  }
  return w[0];
}

}  // namespace kavelo::installeer
