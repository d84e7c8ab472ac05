// The text step without an X server: glyphs come from a renderer that
// makes 10 x 10 blocks (a space has no ink, 'W' is 40 wide).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "EditFixture.h"
#include "edit/actions/TextAction.h"
#include "host/intuition.h"
#include "image/History.h"
#include "image/ImageInstance.h"
#include "image/TextBrush.h"
#include "image/ToolEvent.h"
#include "kt/core/ObjectText.h"
#include "kt/widgets/Window.h"

namespace {

// The font record is ignored, so glyph size does not follow the font size. Solid ink makes results
// countable: a 10 x 10 glyph covers exactly 100 pixels, and a space covers none although it still
// takes 10 pixels of width.
ImageInstance* SyntheticGlyph(const TextFontRecord*, uint8_t ch)
{
    ImageInstance* image = NewImage(ImageKindPaintLayer);
    const int32_t width = ch == 'W' ? 40 : 10;
    if (!image || !InitImageBuffers(image, width, 10, 8, 0))
        return nullptr;
    for (int32_t y = 0; y < 10; y++)
        std::memset(image->workGrey[y], ch == ' ' ? 0 : 255, size_t(width));
    return image;
}

class TextActionTest : public EditTest {
  protected:
    // The class must be registered before NewText can create a "TextAction" by name, and the
    // renderer is set before a test asks for a font. The document and layer made here are the ones
    // that Key and NewText use through the members.
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_EQ(InitTextActionClass(), 1u);
        SetGlyphRenderer(SyntheticGlyph);
        document = NewDocument(120, 80);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(document && layer);
        document->currentLayer = layer;
    }
    void TearDown() override
    {
        // The renderer is global to the text code, so it is taken out again before the base
        // fixture winds down.
        SetGlyphRenderer(nullptr);
        EditTest::TearDown();
    }

    // A text step of size 10 in the font "synthetic" with its box at (x, y),
    // width x height, attached to the layer.
    KtObject* NewText(const char* text, int32_t x, int32_t y, int32_t width, int32_t height = 60)
    {
        KtObject* action = NewObject("TextAction", Kt_SetTextActionFontName, "synthetic", Kt_SetTextActionFontSize, 10,
                                     TAG_DONE);
        if (!action)
            return nullptr;
        DoMethod(action, Kt_SetTextActionString, text);
        // Corners run clockwise from the top left and are inclusive: x 10 with width 30 gives 10
        // and 39. GetTextActionBox later turns them back into a width and height.
        const int32_t corners[4][2] = {{x, y}, {x + width - 1, y}, {x + width - 1, y + height - 1}, {x, y + height - 1}};
        for (const auto& c : corners) {
            // Going through intptr_t keeps the sign of a negative coordinate, such as the -4000 of
            // the far box.
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(c[0]))}, {Kt_SetActionY, KtWord(intptr_t(c[1]))},
                                    {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
        }
        EXPECT_EQ(AttachActionToImage(layer, action), 1);
        return action;
    }

    // Sends one key event straight to the action and returns the action's answer. The event lives
    // on the stack, so it is valid only during the call.
    KtWord Key(KtObject* action, uint32_t cls, uint32_t code, uint16_t qualifier = 0)
    {
        KtEvent event{};
        event.Class = cls;
        event.Code = code;
        event.Qualifier = qualifier;
        ToolEvent toolEvent{document, &event};
        return DoMethod(action, Kt_HandleActionInput, &toolEvent);
    }

    // Copies the text into a string, so a later edit of the action cannot change a value already
    // read.
    static std::string Text(KtObject* action)
    {
        return KtWordPointer<const char>(DoMethod(action, Kt_GetTextActionString));
    }

    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

struct LayoutCase {
    const char* name;
    const char* text;
    int32_t boxWidth;
    // Each placed character as index, x, y (box at 0, 0; size 10).
    std::vector<std::array<int32_t, 3>> placed;
};

TEST_F(TextActionTest, LayoutBreaksLinesAndDropsOverWideCharacters)
{
    // Indexes count the break characters too: in "ab\rcd" the c is 3. CR moves down 10 and LF 20.
    // In "a,bcd" the first three glyphs would fit in 30, but c overflows, so the line breaks back
    // at the comma and b starts the next one. In "aWb" the 40 wide W is dropped, yet b lands at y
    // 20, two lines below a.
    const LayoutCase cases[] = {
        {"CR starts the next line one size down", "ab\rcd", 100, {{0, 0, 0}, {1, 10, 0}, {3, 0, 10}, {4, 10, 10}}},
        {"LF leaves an empty line", "ab\ncd", 100, {{0, 0, 0}, {1, 10, 0}, {3, 0, 20}, {4, 10, 20}}},
        {"a break after the space", "ab cd", 30, {{0, 0, 0}, {1, 10, 0}, {2, 20, 0}, {3, 0, 10}, {4, 10, 10}}},
        {"no break character: after the three that fit", "abcdef", 30,
         {{0, 0, 0}, {1, 10, 0}, {2, 20, 0}, {3, 0, 10}, {4, 10, 10}, {5, 20, 10}}},
        {"break after a punctuation mark", "a,bcd", 30, {{0, 0, 0}, {1, 10, 0}, {2, 0, 10}, {3, 10, 10}, {4, 20, 10}}},
        {"a glyph wider than the box is dropped", "aWb", 30, {{0, 0, 0}, {2, 0, 20}}},
        {"an empty text places nothing", "", 30, {}},
    };
    TextFontRecord* font = GetTextFont("synthetic", 10, 0, 1, nullptr);
    ASSERT_TRUE(font);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<int32_t, 3>> got;
        for (const PlacedGlyph& p : LayOutText(font, c.text, 0, 0, c.boxWidth, 10))
            got.push_back({p.index, p.x, p.y});
        EXPECT_EQ(got, c.placed);
    }
}

TEST_F(TextActionTest, TwoHundredCharactersAllLaidOutInsideTheBox)
{
    std::string text;
    // Forty rounds of five characters give exactly 200. Ten glyphs fit in a width of 100, so each
    // line takes two groups and the text fills twenty lines. The spaces are placed as well and
    // count towards the 200.
    while (text.size() < 200)
        text += "abcd ";
    TextFontRecord* font = GetTextFont("synthetic", 10, 0, 1, nullptr);
    const std::vector<PlacedGlyph> placed = LayOutText(font, text.c_str(), 5, 7, 100, 10);
    ASSERT_EQ(placed.size(), 200u);
    for (size_t i = 0; i < placed.size(); i++) {
        EXPECT_EQ(placed[i].index, int32_t(i));
        EXPECT_GE(placed[i].x, 5);
        EXPECT_LE(placed[i].x + 10, 5 + 100);
    }
    EXPECT_EQ(placed.back().y, 7 + 19 * 10);   // twenty lines of ten
}

TEST_F(TextActionTest, DoingTheStepPaintsTheGlyphsIntoTheLayerOnly)
{
    KtObject* action = NewText("ab\rcd", 30, 20, 50);
    ASSERT_TRUE(action);
    ASSERT_EQ(DoMethod(action, Kt_DoActionQuiet), 1u);
    const std::vector<uint8_t> coverage = Coverage(layer);
    for (int32_t y = 0; y < layer->height; y++)
        for (int32_t x = 0; x < layer->width; x++) {
            // Two glyphs of 10 on each of two lines from (30, 20) cover x 30 to 49 and y 20 to 39.
            // Pixels outside that square must stay 0, including the unused right part of the 50
            // wide box.
            const bool ink = x >= 30 && x < 50 && y >= 20 && y < 40;
            ASSERT_EQ(coverage[size_t(y) * size_t(layer->width) + size_t(x)], ink ? 255 : 0) << x << "," << y;
        }
}

TEST_F(TextActionTest, KeysEditTheTextAndMoveTheCursor)
{
    // A case starts with "abcde" typed and the cursor at 5; two presses of cursor left put it at
    // 3. Shift+backspace there removes the three characters before the cursor and leaves "de" at
    // 0, while shift+delete at 1 removes from the cursor to the end and leaves "a".
    struct EditCase {
        const char* name;
        int32_t cursorLeftPresses;  // from the end of "abcde"
        uint32_t cls, code;
        uint16_t qualifier;
        const char* text;
        int32_t cursor;
    };
    const EditCase cases[] = {
        {"shift+backspace at 3 of 5", 2, IDCMP_VANILLAKEY, 8, IEQUALIFIER_LSHIFT, "de", 0},
        {"backspace at 3", 2, IDCMP_VANILLAKEY, 8, 0, "abde", 2},
        {"backspace at 0 changes nothing", 5, IDCMP_VANILLAKEY, 8, 0, "abcde", 0},
        {"delete at 1", 4, IDCMP_VANILLAKEY, 127, 0, "acde", 1},
        {"shift+delete at 1", 4, IDCMP_VANILLAKEY, 127, 0x2, "a", 1},
        {"delete at the end changes nothing", 0, IDCMP_VANILLAKEY, 127, 0, "abcde", 5},
        {"a letter goes in at the cursor", 3, IDCMP_VANILLAKEY, 'x', 0, "abxcde", 3},
        {"cursor right stops at the end", 0, IDCMP_RAWKEY, 78, 0, "abcde", 5},
        {"cursor right", 1, IDCMP_RAWKEY, 78, 0, "abcde", 5},
        {"cursor left stops at 0", 5, IDCMP_RAWKEY, 79, 0, "abcde", 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, because the ink count below takes in the whole layer and
        // earlier text would add to it. The members are replaced since NewText and Key read them.
        document = NewDocument(120, 80);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(document && layer);
        document->currentLayer = layer;
        KtObject* action = NewText("", 0, 0, 100);
        ASSERT_TRUE(action);
        // Typed key by key rather than set as a string, which also brings the cursor to the end.
        for (char ch : std::string("abcde"))
            ASSERT_EQ(Key(action, IDCMP_VANILLAKEY, uint8_t(ch)), 1u);
        for (int i = 0; i < c.cursorLeftPresses; i++)
            Key(action, IDCMP_RAWKEY, 79);
        // The key counts as handled, with 1, even when it changes nothing, as with backspace at 0.
        EXPECT_EQ(Key(action, c.cls, c.code, c.qualifier), 1u);
        EXPECT_EQ(Text(action), c.text);
        int32_t index = -1, x = 0, y = 0;
        ASSERT_TRUE(GetTextCursor(action, &index, &x, &y));
        EXPECT_EQ(index, c.cursor);
        // Every edit replays the layer: the coverage holds the new text.
        size_t inked = 0;
        for (uint8_t v : Coverage(layer))
            inked += v != 0;
        // The longest result, "abxcde", is 60 wide and fits on one line of the 100 wide box, so no
        // glyph is lost and the ink must be 6 x 100 = 600.
        EXPECT_EQ(inked, std::strlen(c.text) * 100);
    }
}

TEST_F(TextActionTest, TextStopsAt255CharactersAndKeysThenChangeNothing)
{
    // The 300 characters are cut to 255 when the string is set, so the key that follows finds no
    // room and its letter is dropped.
    const std::string full(300, 'a');
    KtObject* action = NewText(full.c_str(), 0, 0, 100);
    ASSERT_TRUE(action);
    EXPECT_EQ(Text(action).size(), 255u);
    Key(action, IDCMP_VANILLAKEY, 'b');
    EXPECT_EQ(Text(action), std::string(255, 'a'));
}

TEST_F(TextActionTest, CursorStandsBeforeItsCharacterOnItsLine)
{
    KtObject* action = NewText("", 10, 5, 30);
    for (char ch : std::string("ab cd"))
        Key(action, IDCMP_VANILLAKEY, uint8_t(ch));
    int32_t index = 0, x = 0, y = 0;
    // The text wraps after the space, so "cd" is on the second line. Index 5 is past the last
    // character, and the cursor stands after d: two glyphs in and one line down from the box at
    // (10, 5).
    ASSERT_TRUE(GetTextCursor(action, &index, &x, &y));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(x, 10 + 20);
    EXPECT_EQ(y, 5 + 10);
    Key(action, IDCMP_RAWKEY, 79);
    Key(action, IDCMP_RAWKEY, 79);
    Key(action, IDCMP_RAWKEY, 79);
    // Three steps left reach the space at index 2, which still belongs to the first line, behind a
    // and b.
    ASSERT_TRUE(GetTextCursor(action, &index, &x, &y));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(x, 10 + 20);
    EXPECT_EQ(y, 5);
}

TEST_F(TextActionTest, BadSizesAreClampedAndAnEmptyTextOrFarBoxDrawsNothing)
{
    KtObject* action = NewText("", 0, 0, 30);
    DoMethod(action, Kt_SetTextActionFontSize, 0);
    EXPECT_EQ(DoMethod(action, Kt_GetTextActionFontSize), KtWord(kMinTextSize));
    DoMethod(action, Kt_SetTextActionFontSize, 10000);
    EXPECT_EQ(DoMethod(action, Kt_GetTextActionFontSize), KtWord(kMaxTextSize));
    DoMethod(action, Kt_SetTextActionAntiAlias, 99);
    EXPECT_EQ(DoMethod(action, Kt_GetTextActionAntiAlias), KtWord(kMaxTextOversampling));
    // The temporary string is gone after this statement, so the name read back is the action's own
    // copy, cut to 31 characters.
    DoMethod(action, Kt_SetTextActionFontName, std::string(100, 'n').c_str());
    EXPECT_EQ(std::strlen(KtWordPointer<const char>(DoMethod(action, Kt_GetTextActionFontName))), 31u);
    EXPECT_EQ(DoMethod(action, Kt_DoActionQuiet), 1u);

    // The box lies wholly outside the 120 x 80 layer. The step still reports success and must
    // leave the coverage at zero.
    KtObject* far = NewText("abc", 5000, -4000, 30);
    ASSERT_TRUE(far);
    EXPECT_EQ(DoMethod(far, Kt_DoActionQuiet), 1u);
    for (uint8_t v : Coverage(layer))
        ASSERT_EQ(v, 0);
}

TEST_F(TextActionTest, HistoryRowsLoadBackTheSameTextFontAndBox)
{
    KtObject* action = NewText("Hello world", 12, 9, 70, 25);
    ASSERT_TRUE(action);
    DoMethod(action, Kt_SetTextActionAntiAlias, 3);
    // mkdtemp writes the directory's name over the X characters, so this has to be a writable
    // array.
    char dir[] = "/tmp/lumivar-text-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/text.KtStr";
    ASSERT_EQ(SaveObjectText(action, path.c_str()), 1u);
    KtObject* loaded = LoadObjectText(path.c_str());
    // Removed before the result is checked, so a failed load leaves no files behind. The file goes
    // first because rmdir takes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_TRUE(loaded);
    looseActions.push_back(loaded);
    EXPECT_EQ(Text(loaded), "Hello world");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(loaded, Kt_GetTextActionFontName)), "synthetic");
    EXPECT_EQ(DoMethod(loaded, Kt_GetTextActionFontSize), 10u);
    EXPECT_EQ(DoMethod(loaded, Kt_GetTextActionAntiAlias), 3u);
    int32_t box[4] = {};
    ASSERT_TRUE(GetTextActionBox(loaded, box));
    // The box comes back as x, y, width and height, rebuilt from corners that run from (12, 9) to
    // (81, 33).
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{12, 9, 70, 25}));
}

}  // namespace
