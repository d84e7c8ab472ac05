// Compiles the catalogue text source into the binary catalogue the program
// loads at start-up.
//
//   catalogue_compiler SOURCE OUTPUT [--require HEADER]
//
// SOURCE holds one string per line: "NUMBER = text". Blank lines and lines
// starting with "#" are ignored. In the text, "\n" is a newline, "\t" a TAB,
// "\s" a space (for a leading or trailing one) and "\\" a backslash;
// trailing white space is dropped. Numbers that the source does not give
// hold an empty string.
//
// HEADER is a C++ header of named catalogue numbers ("... = NUMBER;"); every
// number it names must have a text in SOURCE, or the build fails.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "kt/core/CatalogueFormat.h"

namespace {

// main sizes its table to the highest number plus one, so this caps it at 65535 entries.
constexpr unsigned long kMaxStringNumber = 65534;

// Each backslash consumes the character after it, so two backslashes followed by n give a
// backslash and an n, not a newline. On failure text holds only the part decoded so far.
bool Unescape(const std::string& raw, std::string& text, std::string& error)
{
    text.clear();
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (++i == raw.size()) {
            error = "a backslash ends the line";
            return false;
        }
        switch (raw[i]) {
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 's': text.push_back(' '); break;
        case '\\': text.push_back('\\'); break;
        default: error = std::string("unknown escape \\") + raw[i]; return false;
        }
    }
    return true;
}

// A bad line is reported and skipped, so one run lists the errors of the whole source. The map is
// then incomplete, and main stops on the false result.
bool ReadSource(const char* path, std::map<unsigned long, std::string>& strings)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << path << ": cannot open\n";
        return false;
    }
    std::string line;
    int lineNumber = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        lineNumber++;
        // Trimming comes before unescaping, so a space written as \s at the end survives. It also
        // removes the carriage return of a CRLF line.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const char* begin = line.c_str() + start;
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an old value would
        // reject a good line.
        errno = 0;
        unsigned long number = std::strtoul(begin, &end, 10);
        // For "12 = Open" the number ends at index 2, and the loop moves on to the "=" at index 3.
        size_t at = size_t(end - line.c_str());
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            at++;
        if (end == begin || errno != 0 || number > kMaxStringNumber || at >= line.size() || line[at] != '=') {
            std::cerr << path << ":" << lineNumber << ": expected \"NUMBER = text\"\n";
            ok = false;
            continue;
        }
        at++;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            at++;
        // With nothing after the "=", at equals the line's size; substr accepts that and gives an
        // empty string, which is refused below.
        std::string text, error;
        if (!Unescape(line.substr(at), text, error)) {
            std::cerr << path << ":" << lineNumber << ": " << error << "\n";
            ok = false;
            continue;
        }
        // Numbers missing from the source also become empty strings, so an empty text here could
        // not be told apart from a missing one.
        if (text.find('\0') != std::string::npos || text.empty()) {
            std::cerr << path << ":" << lineNumber << ": string " << number << " is empty\n";
            ok = false;
            continue;
        }
        // emplace keeps the first text when the number is already present.
        if (!strings.emplace(number, text).second) {
            std::cerr << path << ":" << lineNumber << ": string " << number << " is given twice\n";
            ok = false;
        }
    }
    return ok;
}

// Searches the header as plain text, comments included. "kOpen = 12;" is checked, while a
// hexadecimal value or an expression does not match.
bool CheckRequired(const char* headerPath, const std::map<unsigned long, std::string>& strings)
{
    std::ifstream in(headerPath);
    if (!in) {
        std::cerr << headerPath << ": cannot open\n";
        return false;
    }
    std::stringstream contents;
    contents << in.rdbuf();
    std::string header = contents.str();
    static const std::regex named(R"((k\w+)\s*=\s*(\d+)\s*;)");
    bool ok = true;
    int found = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), named); it != std::sregex_iterator(); ++it) {
        found++;
        unsigned long number = std::stoul((*it)[2].str());
        if (!strings.count(number)) {
            std::cerr << headerPath << ": " << (*it)[1].str() << " (catalogue string " << number
                      << ") has no text in the catalogue source\n";
            ok = false;
        }
    }
    // Without this, a wrong header or a changed notation would pass with nothing checked.
    if (found == 0) {
        std::cerr << headerPath << ": names no catalogue numbers\n";
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--require")) {
        std::cerr << "usage: " << argv[0] << " SOURCE OUTPUT [--require HEADER]\n";
        return 2;
    }
    std::map<unsigned long, std::string> strings;
    if (!ReadSource(argv[1], strings))
        return 1;
    if (argc == 5 && !CheckRequired(argv[4], strings))
        return 1;

    catalogue_format::CatalogueImage image;
    std::string output = argv[2];
    size_t slash = output.rfind('/');
    image.fileName = slash == std::string::npos ? output : output.substr(slash + 1);
    // The map is ordered, so its last key is the highest: keys 1 and 5 give six entries, with 0,
    // 2, 3 and 4 empty. An empty map has no last key to read.
    if (!strings.empty())
        image.strings.resize(strings.rbegin()->first + 1);
    for (const auto& [number, text] : strings)
        image.strings[number] = text;

    std::vector<uint8_t> bytes = catalogue_format::EncodeCatalogue(image);
    // Writing beside the output and renaming at the end leaves an existing catalogue untouched if
    // the write fails.
    std::string temporary = output + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::cerr << temporary << ": cannot create\n";
        return 1;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose is called first so that the file is closed even after a short write; it can also
    // report errors from flushing buffered data.
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << output << ": cannot write\n";
        return 1;
    }
    return 0;
}
