// Reads the format list file, a text object file whose root is a LinkedList
// of Text items. Only what the list can hold is understood: class names
// with their braces, Kt_Text rows, and a Text object's label row; every
// other row is passed over. The text object reader of the object library
// understands the whole format; this one keeps the format library usable
// on its own and never reads outside the file's bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/FormatLibrary.h"

namespace {

constexpr off_t kMaxListFileSize = 1 << 20;

// The cleaning step of text object files: "\n" escapes, // and nested /* */
// comments, carriage returns, TABs and spaces before a TAB.
std::string cleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (c == '\\' && next == 'n') {
      out += '\n';
      at += 2;
    } else if (c == '/' && next == '/') {
      while (at < text.size() && text[at] != '\n') ++at;
    } else if (c == '/' && next == '*') {
      int level = 0;
      while (at < text.size()) {
        if (text.compare(at, 2, "/*") == 0) {
          ++level;
          at += 2;
        } else if (text.compare(at, 2, "*/") == 0) {
          at += 2;
          if (--level == 0) break;
        } else {
          ++at;
        }
      }
    } else if (c == '\r' || c == '\t' || (c == ' ' && next == '\t')) {
      ++at;
    } else {
      out += c;
      ++at;
    }
  }
  return out;
}

// Splits at commas and newlines outside double quotes; empty tokens dropped.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> list;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == '\n')) {
      if (!current.empty()) list.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.empty()) list.push_back(current);
  return list;
}

std::string unquoted(const std::string& token) {
  if (token.size() >= 2 && token.front() == '"' && token.back() == '"') return token.substr(1, token.size() - 2);
  if (!token.empty() && token.front() == '"') return token.substr(1);
  return token;
}

// A method name matches from its fourth character on, whatever its prefix.
bool isMethod(const std::string& token, const char* name) {
  return token.size() > 3 && token.compare(3, std::string::npos, name) == 0;
}

}  // namespace

int ReadKTIOFormatList(const char* path, char (*names)[KTIO_NAME_SIZE], int capacity) {
  struct stat status;
  if (!path || stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      status.st_size > kMaxListFileSize)
    return -1;
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  std::string text(size_t(status.st_size), '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(got);
  if (got == 0) return -1;

  const std::vector<std::string> list = tokens(cleanText(text));
  std::vector<std::string> classes;  // the open objects, outermost first; "" for none
  bool haveRoot = false;
  int count = 0;
  auto add = [&](const std::string& label) {
    if (label.empty() || label.size() >= KTIO_NAME_SIZE || count >= capacity) return;
    std::memcpy(names[count], label.c_str(), label.size() + 1);
    ++count;
  };
  auto inRootList = [&] { return classes.size() == 1 && classes[0] == "LinkedList"; };
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& token = list[i];
    if (token[0] == '}') {
      if (!classes.empty()) classes.pop_back();
    } else if (i + 1 < list.size() && list[i + 1][0] == '{') {
      // A second root is not part of the list.
      if (classes.empty() && haveRoot) return count;
      haveRoot = true;
      classes.push_back(token);
      ++i;
    } else if (token == "Kt_Text" && i + 1 < list.size()) {
      if (inRootList()) add(unquoted(list[i + 1]));
      ++i;
    } else if (isMethod(token, "SetLabel") && i + 1 < list.size()) {
      if (classes.size() == 2 && classes[0] == "LinkedList" && classes[1] == "Text") add(list[i + 1]);
      ++i;
    }
  }
  return haveRoot ? count : -1;
}
