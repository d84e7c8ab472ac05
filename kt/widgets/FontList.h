// The X server's fonts as a list tree: one node per family in collation
// order, one item per scalable style; each item's user data is its
// FontRecord, which lives for the rest of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/fonts.h"
#include "kt/core/Object.h"

// Fills the ListTree with the fonts of the default display, then appends a
// filler that takes the remaining height. The tree's layout is held for
// the whole fill; answers what the final Kt_ReleaseLayout answers.
KtWord BuildFontListTree(KtObject* listTree);
// The same from records already read (count of them); the records must
// outlive the tree.
KtWord BuildFontListTreeFrom(KtObject* listTree, FontRecord* records, std::size_t count);
