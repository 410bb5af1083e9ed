// A player's locale with an 8-bit character set (German in ISO-8859-1: letters above 0x7F, control
// characters at 0x80-0x9F and a decimal comma), for tests that such a locale changes nothing the
// game computes. An installed one is used; otherwise one is made with localedef in a folder of the
// test's own, which glibc is pointed at through LOCPATH.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <locale.h>

#include <clocale>
#include <filesystem>
#include <string>

struct EightBitLocale {
  std::string name;    // for setlocale and LC_ALL; empty when none could be had
  std::string path;    // the LOCPATH that holds it; empty for an installed one
  std::string missing; // why there is none
};

// Whether glibc finds the locale `name`, with LOCPATH as the environment has it now.
inline bool localeExists(const std::string& name) {
  locale_t found = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (found == static_cast<locale_t>(nullptr)) return false;
  freelocale(found);
  return true;
}

// The 8-bit locale: installed, or made below `scratch` from the locale sources (Debian's
// `locales` package) by localedef.
inline EightBitLocale findOrMakeEightBitLocale(const std::filesystem::path& scratch) {
  EightBitLocale locale = {"de_DE.ISO-8859-1", "", ""};
  if (localeExists(locale.name)) return locale;
  if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE") ||
      !std::filesystem::exists("/usr/share/i18n/charmaps/ISO-8859-1.gz")) {
    return {"", "", "no locale sources (/usr/share/i18n, Debian's locales package)"};
  }
  const std::filesystem::path folder = scratch / "locales";
  std::filesystem::create_directories(folder);
  const std::string target = (folder / locale.name).string();
  const pid_t child = fork();
  if (child == 0) {
    execlp("localedef", "localedef", "-i", "de_DE", "-f", "ISO-8859-1", target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {"", "", "localedef did not run"};
  // localedef ends with 1 for mere warnings; the locale is there or not.
  if (!std::filesystem::exists(std::filesystem::path(target) / "LC_CTYPE")) {
    return {"", "", "localedef made no locale (exit status " + std::to_string(status) + ")"};
  }
  locale.path = folder.string();
  return locale;
}
