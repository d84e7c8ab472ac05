/*
 * Saves a tree of objects as indented text and builds a tree back from such text. Saving goes from
 * SaveObjectText through a temporary file and the Kt_SaveObject method to WriteObjectText, which
 * prints a class name and a braced block of setter lines. Loading reads the file into a buffer,
 * strips comments in place, cuts the text into tokens and lets TextParser make objects and call
 * set methods on them. Both directions are driven by the method-description tables: saving pairs
 * getter rows with their setters, loading looks a setter up by its name.
 */
#include "kt/core/ObjectText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

constexpr uint32_t kSetLayoutMode = 0x201f4;
constexpr uint32_t kSetPopObject = 0xc000a;
constexpr uint32_t kLoadBitMapFile = 0x80000136;
constexpr uint32_t kLayoutVertical = 1;
constexpr uint32_t kLayoutHorizontal = 2;

constexpr std::size_t kMaxArguments = 16;
// Surplus "}" tokens below the first object leave the current object empty.
constexpr std::size_t kStackBottom = 16;
// Larger files are refused rather than read into memory whole.
constexpr off_t kMaxFileSize = 64 << 20;

// ---- Writing -------------------------------------------------------------

void WriteValue(std::FILE* file, const char* format, KtWord value)
{
    // The value is written through its own conversion, never through a
    // format taken from a table or a file.
    if (std::strcmp(format, "%s") == 0)
        std::fputs(KtWordPointer<const char>(value), file);
    else if (std::strcmp(format, "%ld") == 0)
        std::fprintf(file, "%" PRId32, int32_t(uint32_t(value)));
    else if (std::strcmp(format, "%lx") == 0)
        std::fprintf(file, "%" PRIx32, uint32_t(value));
}

// WriteValue prints nothing for any other format, so a getter that fails this test must be left
// out altogether; otherwise its line would have a name and no value.
bool IsWritableFormat(const char* format)
{
    return format &&
           (std::strcmp(format, "%s") == 0 || std::strcmp(format, "%ld") == 0 || std::strcmp(format, "%lx") == 0);
}

// ---- Reading -------------------------------------------------------------

// The buffers of loaded files: objects keep pointers into them for the rest
// of the run.
struct LoadedTexts {
    std::mutex lock;
    std::vector<std::unique_ptr<char[]>> buffers;
};

LoadedTexts& Loaded()
{
    static LoadedTexts texts;
    return texts;
}

// The first set row of any registered class, in registration order, whose
// name equals `token` from the fourth character on. Only set rows are
// callable from a file: the other rows take records or events, not values.
const MethodDesc* FindSettableRow(const char* token)
{
    // The comparison starts at token + 3, so shorter tokens must not reach it. This also drops the
    // empty tokens that follow a trailing comma.
    if (std::strlen(token) < 4)
        return nullptr;
    const MethodDesc* found = nullptr;
    // The list is walked by hand because ForEachClass cannot stop early, and the first match has
    // to win. The first three characters are ignored on both sides, so "Xy_SetLabel" finds the row
    // named "Kt_SetLabel".
    LockClassList();
    for (KtClass* cls = FirstClass(); cls && !found; cls = cls->succ) {
        if (!cls->methods)
            continue;
        for (const MethodDesc* row = cls->methods; row->methodID != 0; row++) {
            if (row->kind == KtMethodKindSet && row->name && std::strlen(row->name) >= 3 &&
                std::strcmp(row->name + 3, token + 3) == 0) {
                found = row;
                break;
            }
        }
    }
    UnlockClassList();
    return found;
}

// Works on text it does not own and cuts it up in place: tokens are pointers into that text, and
// string arguments are handed to objects as such pointers. The text must therefore outlive
// whatever the objects keep of it.
class TextParser {
public:
    TextParser(char* text, char* end) : text_(text), end_(end) {}

    KtObject* Run()
    {
        Tokenise();
        // Slots 0 to 16 are NULL and depth_ starts at 16, so the first object goes into slot 17.
        // After it closes, sixteen surplus closing braces can still step down to slot 0.
        stack_.assign(kStackBottom + 1, nullptr);
        depth_ = kStackBottom;
        std::size_t i = 0;
        // Step returns an index greater than the one it was given, so the loop ends; the index may
        // lie past the last token.
        while (i < tokens_.size())
            i = Step(i);
        std::erase(orphans_, result_);
        // Disposal waits until every token is used, because an orphan may still be on the stack as
        // the parent of objects read after it.
        for (KtObject* orphan : orphans_)
            DisposeObject(orphan);
        return result_;
    }

private:
    // Ends a token at each comma or newline by writing a NUL there. Separators in a row give empty
    // tokens, and the parser counts on them: "Kt_SetWidth,80," and a newline give "Kt_SetWidth",
    // "80" and "".
    void Tokenise()
    {
        char* token = text_;
        for (char* at = text_; at < end_; at++) {
            if (*at == '"') {
                // Commas and newlines between quotes belong to the token. Without a closing quote
                // the scan jumps to the last character, and the rest of the text becomes one
                // token.
                char* close = static_cast<char*>(std::memchr(at + 1, '"', size_t(end_ - at - 1)));
                at = close ? close : end_ - 1;
            } else if (*at == ',' || *at == '\n') {
                *at = '\0';
                tokens_.push_back(token);
                token = at + 1;
            }
        }
        // The last piece has no separator to overwrite; it ends at the NUL that StripKtStrComments
        // wrote at end_.
        if (token < end_)
            tokens_.push_back(token);
    }

    KtObject* Current() const { return stack_[depth_]; }

    void Push(KtObject* obj)
    {
        // Cuts off slots left from deeper levels already closed, or adds one, so that the new
        // object is always the top slot.
        stack_.resize(++depth_ + 1);
        stack_[depth_] = obj;
    }

    // Objects made where nothing can own them (a second object at the top
    // level, a text with no object to hold it, anything inside an object
    // whose class could not be made) are unreachable for the caller: they
    // are disposed at the end, unless one of them is the result.
    void NoteOrphan(KtObject* obj)
    {
        if (obj)
            orphans_.push_back(obj);
    }

    template <typename... Args>
    void AddChild(const char* className, Args... tags)
    {
        KtObject* parent = Current();
        KtObject* child = NewChildObject(parent, className, tags...);
        if (!parent)
            NoteOrphan(child);
    }

    // Handles the token at i and returns the index of the next one to handle. A token that matches
    // nothing is skipped alone, so unknown names do not stop the parse.
    std::size_t Step(std::size_t i)
    {
        char* token = tokens_[i];
        std::size_t next = i + 1;
        if (token[0] == '}') {
            if (depth_ > 0)
                depth_--;
            return next;
        }
        // Tested before the keywords and setter names, so whatever stands directly before a brace
        // is taken as a class name. Only the first character of the brace token counts.
        if (next < tokens_.size() && tokens_[next][0] == '{') {
            OpenObject(token);
            return next + 1;
        }
        if (std::strcmp(token, "Kt_Text") == 0) {
            if (next < tokens_.size()) {
                char* label = tokens_[next];
                if (label[0] == '"') {
                    label++;
                    // The opening quote is skipped by moving the pointer, the closing one by
                    // cutting the last character. The length test covers a token that is a lone
                    // quote, where nothing is left to cut.
                    size_t length = std::strlen(label);
                    if (length > 0)
                        label[length - 1] = '\0';
                }
                AddChild("Text", Kt_SetLabel, label);
            }
            return next + 1;
        }
        if (std::strcmp(token, "Kt_FText") == 0) {
            if (next < tokens_.size())
                AddChild("Text", Kt_SetLabel, tokens_[next], Kt_SetWeight, 0);
            return next + 1;
        }
        if (std::strcmp(token, "Kt_Picture") == 0) {
            if (next < tokens_.size())
                AddChild("BitMap", kLoadBitMapFile, tokens_[next]);
            return next + 1;
        }
        if (std::strcmp(token, "Kt_StartPopObject") == 0 || std::strcmp(token, "Kt_EndPopObject") == 0) {
            // The fourth character tells the two names apart: 'S' of Start sends 1, 'E' of End
            // sends 0. Neither takes a value, so only the name is consumed.
            DoMethod(Current(), kSetPopObject, token[3] == 'S' ? 1 : 0);
            return next;
        }
        const MethodDesc* row = FindSettableRow(token);
        if (!row)
            return next;
        return CallRow(row, next);
    }

    void OpenObject(const char* name)
    {
        KtObject* parent = Current();
        KtObject* obj;
        if (std::strcmp(name, "HGroup") == 0)
            obj = NewChildObject(parent, "Group", kSetLayoutMode, kLayoutHorizontal);
        else if (std::strcmp(name, "VGroup") == 0)
            obj = NewChildObject(parent, "Group", kSetLayoutMode, kLayoutVertical);
        else
            obj = NewChildObject(parent, name);
        // The first object opened with a brace becomes the result, even inside one that could not
        // be made. Texts and pictures made by AddChild never do.
        if (obj && !result_)
            result_ = obj;
        else if (!parent)
            NoteOrphan(obj);
        // A NULL is pushed too, so that the matching closing brace pops this level and not the
        // parent's.
        Push(obj);
    }

    // Reads the row's arguments by its argument format from the tokens that
    // follow its name; k conversions take k tokens and the row consumes one
    // more (the empty token after the value's comma).
    std::size_t CallRow(const MethodDesc* row, std::size_t first)
    {
        // The zeroed words past the last argument let a dispatcher read an optional argument as 0,
        // as in the variadic calls.
        KtWord args[kMaxArguments + KtArgumentPadding] = {};
        std::size_t count = 0;
        bool complete = true;
        for (const char* f = row->argumentFormat; f && *f && count < kMaxArguments; f++) {
            if (*f != '%')
                continue;
            const char* conversion = f + 1;
            bool isString = std::strncmp(conversion, "s", 1) == 0;
            bool isDecimal = std::strncmp(conversion, "ld", 2) == 0;
            bool isHex = std::strncmp(conversion, "lx", 2) == 0;
            if (!isString && !isDecimal && !isHex)
                continue;
            // The text ended before the row had its arguments: the method is not called, and the
            // index returned below lies past the end, which stops Run.
            if (first + count >= tokens_.size()) {
                complete = false;
                break;
            }
            char* value = tokens_[first + count];
            // Base 0 lets a decimal argument also be written as 0x10 or, with a leading zero, in
            // octal. Hexadecimal needs no prefix, which matches WriteValue: 255 is written as "ff"
            // and read back as 255.
            if (isString)
                args[count] = ToKtWord(value);
            else if (isDecimal)
                args[count] = KtWord(std::strtol(value, nullptr, 0));
            else
                args[count] = KtWord(std::strtoul(value, nullptr, 16));
            count++;
            // Leaves f on the last character of the conversion; the loop's own step then moves
            // past it.
            f += isString ? 1 : 2;
        }
        // With no current object the call is dropped, but its tokens are still consumed, so values
        // are not mistaken for names.
        if (complete && Current())
            DoMethodA(Current(), row->methodID, args);
        return first + count + 1;
    }

    char* text_;
    char* end_;
    std::vector<char*> tokens_;
    std::vector<KtObject*> stack_;
    std::size_t depth_ = 0;
    KtObject* result_ = nullptr;
    std::vector<KtObject*> orphans_;
};

}  // namespace

void WriteIndent(WriteContext* ctx)
{
    for (uint32_t i = 0; i < ctx->depth; i++)
        std::fputc('\t', ctx->file);
}

void WriteObjectAttributes(KtObject* obj, WriteContext* ctx)
{
    if (!obj || !obj->cls)
        return;
    for (const KtClass* cls = obj->cls; cls; cls = cls->superclass) {
        if (!cls->methods)
            continue;
        for (const MethodDesc* getter = cls->methods; getter->methodID != 0; getter++) {
            if (getter->kind != KtMethodKindGet || getter->pairedID == 0)
                continue;
            // The search starts at the class that has the getter and goes up, so the setter may
            // belong to a superclass. The setter's name is what gets written, since loading calls
            // setters.
            const MethodDesc* setter = FindMethodEntry(cls, getter->pairedID);
            if (!setter || setter->kind != KtMethodKindSet || !setter->name)
                continue;
            if (!IsWritableFormat(getter->resultFormat))
                continue;
            KtWord value = DoMethod(obj, getter->methodID);
            // A NULL string has no text form and is left out; a number that is 0 is still written.
            if (std::strcmp(getter->resultFormat, "%s") == 0 && value == 0)
                continue;
            WriteIndent(ctx);
            std::fputs(setter->name, ctx->file);
            std::fputs(",\t\t\t", ctx->file);
            WriteValue(ctx->file, getter->resultFormat, value);
            std::fputs(",\n", ctx->file);
        }
    }
}

KtWord WriteObjectText(KtObject* obj, WriteContext* ctx)
{
    if (!obj || !ctx || !ctx->file)
        return 0;
    WriteIndent(ctx);
    std::fputs(obj->cls && obj->cls->name ? obj->cls->name : "", ctx->file);
    std::fputc('\n', ctx->file);
    WriteIndent(ctx);
    std::fputs("{\n", ctx->file);
    ctx->depth++;
    WriteObjectAttributes(obj, ctx);
    // The same context goes along, so anything written through it is indented one level deeper.
    // The depth must be back at its old value before the closing brace.
    DoMethod(obj, Kt_SaveContents, ctx);
    ctx->depth--;
    WriteIndent(ctx);
    std::fputs("}\n", ctx->file);
    return 1;
}

KtWord SaveTextFileSafely(const char* path, bool (*write)(std::FILE* file, void* context), void* context)
{
    if (!path || !write)
        return 0;
    std::string temporary(path);
    // The temporary file goes into the target's own directory, because rename cannot cross file
    // systems: "docs/a.txt" uses "docs/.KtStrXXXXXX", and a bare name uses the current directory.
    size_t slash = temporary.rfind('/');
    temporary = (slash == std::string::npos ? std::string() : temporary.substr(0, slash + 1)) + ".KtStrXXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return 0;
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        unlink(temporary.c_str());
        return 0;
    }
    bool written = write(file, context);
    // The earlier result stands last in both conditions, so the flush and the close happen even
    // after a failure. The close also ends the descriptor from mkstemp.
    written = std::fflush(file) == 0 && std::ferror(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // The new file takes the old one's permissions when there is one.
    struct stat old;
    // mkstemp creates the file readable by its owner alone, so the mode is set before the rename
    // makes it visible under the final name.
    if (stat(path, &old) == 0)
        chmod(temporary.c_str(), old.st_mode & 07777);
    else
        chmod(temporary.c_str(), 0644);
    if (!written || std::rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

namespace {

bool WriteTree(std::FILE* file, void* context)
{
    SetSaveObjectFunction(WriteObjectText);
    WriteContext ctx{file, 0};
    // The context lives on this stack frame and is valid only during the call. Write errors are
    // not reported here; the caller finds them through the stream's error flag.
    DoMethod(static_cast<KtObject*>(context), Kt_SaveObject, &ctx);
    return true;
}

}  // namespace

KtWord SaveObjectText(KtObject* obj, const char* path)
{
    // Nothing to write must not replace a file with an empty one.
    if (!obj)
        return 0;
    return SaveTextFileSafely(path, WriteTree, obj);
}

// Rewrites the text in place and returns its new end. No branch writes more than it reads, so
// write never overtakes read. A backslash followed by n becomes a real newline, which outside
// quotes separates tokens.
char* StripKtStrComments(char* text)
{
    char* write = text;
    const char* read = text;
    while (*read) {
        if (read[0] == '\\' && read[1] == 'n') {
            *write++ = '\n';
            read += 2;
        } else if (read[0] == '/' && read[1] == '/') {
            while (*read && *read != '\n')
                read++;
        } else if (read[0] == '/' && read[1] == '*') {
            int level = 1;
            read += 2;
            while (*read && level > 0) {
                // Block comments nest, so each opening needs its own closing; an unclosed one runs
                // to the end of the text.
                if (read[0] == '/' && read[1] == '*') {
                    level++;
                    read += 2;
                } else if (read[0] == '*' && read[1] == '/') {
                    level--;
                    read += 2;
                } else {
                    read++;
                }
            }
        } else if (read[0] == '\r' || read[0] == '\t' || (read[0] == ' ' && read[1] == '\t')) {
            // Only a space directly before a tab is dropped. Other spaces stay in the token, so a
            // name indented with spaces does not match.
            read++;
        } else {
            *write++ = *read++;
        }
    }
    *write = '\0';
    return write;
}

KtObject* ParseKtStrText(char* text)
{
    if (!text)
        return nullptr;
    char* end = StripKtStrComments(text);
    return TextParser(text, end).Run();
}

KtObject* LoadObjectText(const char* path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize)
        return nullptr;
    size_t size = size_t(info.st_size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 16]());
    if (!buffer)
        return nullptr;
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return nullptr;
    size_t read = std::fread(buffer.get(), 1, size, file);
    std::fclose(file);
    if (read == 0)
        return nullptr;
    buffer[read] = '\0';
    // A NUL inside the file ends the text there, as it would for any reader
    // of a text file.
    KtObject* result = ParseKtStrText(buffer.get());
    LoadedTexts& loaded = Loaded();
    std::lock_guard<std::mutex> guard(loaded.lock);
    // Moving the unique_ptr leaves the characters where they are, so pointers that objects took
    // during parsing stay valid.
    loaded.buffers.push_back(std::move(buffer));
    return result;
}

// Expects text whose tokens already end in NULs. Every token that ends with the name gets the
// address of the record written over its start; the record itself is not copied and must outlive
// its use.
void PatchTokensNamed(char* text, std::size_t size, const char* name, const void* record)
{
    if (!text || !name)
        return;
    size_t nameLength = std::strlen(name);
    char* end = text + size;
    for (char* token = text; token < end;) {
        char* stop = static_cast<char*>(std::memchr(token, '\0', size_t(end - token)));
        size_t length = size_t((stop ? stop : end) - token);
        // The token must hold a whole pointer and one marker byte, 9 characters with 8-byte
        // pointers, so that the write stays clear of its NUL and the next token.
        if (length >= nameLength && length >= sizeof(record) + 1 &&
            std::memcmp(token + length - nameLength, name, nameLength) == 0) {
            // Copied as bytes because a token can start at any address. The pointer may contain
            // zero bytes, so a second pass over the same text could split this token differently;
            // here its end was found beforehand.
            std::memcpy(token, &record, sizeof(record));
            token[sizeof(record)] = 1;
        }
        if (!stop)
            break;
        token = stop + 1;
    }
}
