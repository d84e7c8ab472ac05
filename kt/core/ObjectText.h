// Text object files (*.KtStr): object trees stored as readable text.
//
// An object is its class name on a line, "{", one row per attribute its
// classes declare readable and settable ("Kt_SetLabel,\t\t\tHello,\n"), its
// contents (nested objects), and "}", every line indented by one TAB per
// nesting level. The reader strips comments, splits the text into tokens at
// commas and newlines (outside double quotes), creates the objects by class
// name and applies each row as a call of the setter it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/words.h"

struct KtObject;

// The writer's state, handed to Kt_SaveObject and Kt_SaveContents.
struct WriteContext {
    std::FILE* file;
    uint32_t depth;  // TABs to indent with
};

// Writes the tree to `path`: a temporary file in the same directory is
// filled and then renamed over the target, so a failed save leaves the old
// file as it was. 1 when the file was written, 0 otherwise.
KtWord SaveObjectText(KtObject* obj, const char* path);
// The same safe way for any text: `write` fills the temporary file and
// answers whether all went well; only then does the file replace `path`.
KtWord SaveTextFileSafely(const char* path, bool (*write)(std::FILE* file, void* context), void* context);

// What Root answers to Kt_SaveObject: the object's class name, "{", its
// attribute rows, Kt_SaveContents to the object, "}". Answers 1.
KtWord WriteObjectText(KtObject* obj, WriteContext* ctx);
// The attribute rows of one object: for each class up the superclass chain,
// each get row of its table with a paired set row and a result format.
void WriteObjectAttributes(KtObject* obj, WriteContext* ctx);
// depth TABs.
void WriteIndent(WriteContext* ctx);

// Reads and parses a file; the first object created (the root) or NULL.
// The texts that objects keep by pointer (labels, "%s" arguments) point into
// a buffer that lives for the rest of the run.
KtObject* LoadObjectText(const char* path);
// Parses a NUL-terminated text in place (the buffer must outlive the
// objects that keep pointers into it); the first object created or NULL.
KtObject* ParseKtStrText(char* text);
// The cleaning step, in place: "\n" sequences become newlines, "//" and
// nested "/* */" comments, carriage returns, TABs and spaces before a TAB
// are removed. Answers the new end of the text.
char* StripKtStrComments(char* text);

// In a text already split into NUL-terminated tokens (`size` bytes), each
// token that ends with `name` gets its first bytes overwritten with
// `record` and the byte 1, when the token has room for them.
void PatchTokensNamed(char* text, std::size_t size, const char* name, const void* record);
