// The field editor's typing rules and key table, the field types, NextField
// for every exit key, and ParseNumber.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/console.h"
#include "console_fixture.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::AttrAt;
using testsupport::Keys;

// The modes are globals that outlive a test, so a test that sets none counts on this reset:
// EveryExitKeyEndsTheEdit expects "XBC" from an x typed over "ABC", which needs InsertMode off and
// CapsMode on, after earlier tests have changed both.
class FieldEditorTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::ResetConsoleScreen(); }
};

// One edit: the field as it starts, the keys typed into it, and what it must hold afterwards. For
// type 'I' the field starts from value and text is ignored ("junk" with value 0 ends as "    0");
// for the other types value plays no part in the check.
struct EditCase {
    const char* what;
    char type;
    int width;
    const char* text;
    int16_t value;
    bool insert;
    // A key script: names separated by blanks, with a quoted run typed character by character.
    const char* keys;
    const char* result;  // the text afterwards, as shown in the brackets
    int16_t resultValue;
    int beeps;
};

// In a full 'S' field an insert pushes the last character out: "ABCDE" in width 5 with x y typed
// after the B goes to "ABXCD", then "ABXYC", without a beep. Typing at the end of a full field
// does nothing. A 'P' field has no such limit at its width, so "ABC" in width 3 grows to "ABCXY".
// An 'I' field cuts the digits to the width first and then limits the number to 16 bits: 123 in
// width 2 gives 12, and 99999 in width 6 gives 32767, shown right-aligned as " 32767".
const EditCase kEditCases[] = {
    // Typing, with CapsMode on.
    {"overwrite", 'S', 20, "ABC", 0, false, "x Enter", "XBC", 0, 0},
    {"insert", 'S', 20, "ABC", 0, true, "x Enter", "XABC", 0, 0},
    {"cursor follows typing", 'S', 20, "ABC", 0, false, "x y Enter", "XYC", 0, 0},
    {"typing past the end appends", 'S', 20, "AB", 0, false, "End c d Enter", "ABCD", 0, 0},
    {"full field, insert", 'S', 5, "ABCDE", 0, true, "x Enter", "XABCD", 0, 0},
    {"full field, insert mid", 'S', 5, "ABCDE", 0, true, "Right Right x y Enter", "ABXYC", 0, 0},
    {"typing at the width", 'S', 3, "ABC", 0, false, "End x Enter", "ABC", 0, 0},
    {"blank typed in S", 'S', 10, "AB", 0, false, "End Space c Enter", "AB C", 0, 0},
    {"tilde is no field char", 'S', 10, "AB", 0, false, "End ~ Enter", "AB", 0, 0},
    {"V refuses a blank", 'V', 10, "AB", 0, false, "End Space c Enter", "ABC", 0, 0},
    // Path fields: blanks and every printable character, scrolling past the
    // width, nothing cut at the end (the brackets show the start).
    {"P takes blanks and tilde", 'P', 10, "AB", 0, false, "End Space ~ Enter", "AB ~", 0, 0},
    {"P grows past its width", 'P', 3, "ABC", 0, false, "End x y Enter", "ABCXY", 0, 0},
    {"P inserts into a full width", 'P', 3, "ABCDE", 0, true, "Right x Enter", "AXBCDE", 0, 0},
    {"P keeps a long text", 'P', 5, "ABCDEFGH", 0, false, "Enter", "ABCDEFGH", 0, 0},
    {"P edits beyond the width", 'P', 3, "ABCDEF", 0, false, "End Backspace Left Del Enter", "ABCD",
     0, 0},
    {"P cursor keys and Tab", 'P', 3, "ABCDEF", 0, false, "End Left Left Left Tab Enter", "ABC", 0,
     0},
    {"P Right at the end", 'P', 3, "ABCDEF", 0, false, "End Right F4 Enter", "", 0, 1},
    // Characters beyond ASCII: the script types UTF-8 as code page 437.
    {"e acute in S", 'S', 10, "", 0, false, "\"Caf\xC3\xA9\" Enter", "CAF\x82", 0, 0},
    {"u umlaut in V, capitals leave it", 'V', 10, "", 0, false, "\"m\xC3\xBCller\" Enter",
     "M\x81LLER", 0, 0},
    {"box corner and no-break space", 'S', 10, "", 0, false, "\"\xE2\x94\x90\xC2\xA0\" Enter",
     "\xBF\xFF", 0, 0},
    {"no CP437 form beeps", 'S', 10, "AB", 0, false, "End \"\xE2\x82\xAC\" c Enter", "ABC", 0, 1},
    {"no CP437 form in V beeps", 'V', 10, "", 0, false, "\"\xF0\x9F\x98\x80x\" Enter", "X", 0, 1},
    {"I takes no e acute and no beep", 'I', 5, "", 0, false,
     "\"\xC3\xA9"
     "7\xE2\x82\xAC\" Enter",
     "    7", 7, 0},
    {"P takes e acute", 'P', 10, "", 0, false, "\"Caf\xC3\xA9.htm\" Enter", "CAF\x82.HTM", 0, 0},
    {"no CP437 form in P beeps", 'P', 10, "A", 0, false, "End \"\xE2\x82\xAC\" Enter", "A", 0, 1},
    // Cursor keys.
    {"Left at the start", 'S', 10, "ABC", 0, false, "Left Enter", "ABC", 0, 1},
    {"Right at the end", 'S', 10, "ABC", 0, false, "End Right Enter", "ABC", 0, 1},
    {"Right on empty text", 'S', 10, "", 0, false, "Right Enter", "", 0, 1},
    {"Left and Right", 'S', 10, "ABC", 0, false, "Right Right Left x Enter", "AXC", 0, 0},
    {"Ctrl keys move too", 'S', 10, "ABC", 0, false, "Ctrl+D Ctrl+D Ctrl+S x Enter", "AXC", 0, 0},
    {"Home", 'S', 10, "ABC", 0, false, "End Home x Enter", "XBC", 0, 0},
    {"F1 and F2", 'S', 10, "ABC", 0, false, "F2 F1 x Enter", "XBC", 0, 0},
    // Deleting.
    {"Del", 'S', 10, "ABCDEF", 0, false, "Right Del Enter", "ACDEF", 0, 0},
    {"Del at the end", 'S', 10, "ABCDEF", 0, false, "End Del Ctrl+G Enter", "ABCDEF", 0, 0},
    {"Backspace", 'S', 10, "ABCDEF", 0, false, "Right Right Backspace x Enter", "AXDEF", 0, 0},
    {"Backspace at the start", 'S', 10, "ABC", 0, false, "Backspace Enter", "ABC", 0, 1},
    {"Backspace to empty", 'S', 10, "AB", 0, false, "End Backspace Backspace Enter", "", 0, 0},
    {"Tab cuts after the cursor", 'S', 10, "ABCDEF", 0, false, "Right Right Right Tab Enter", "ABC",
     0, 0},
    {"F3 cuts too", 'S', 10, "ABCDEF", 0, false, "Right F3 Enter", "A", 0, 0},
    {"F4 clears", 'S', 10, "ABCDEF", 7, false, "Right F4 x Enter", "X", 0, 0},
    // Keys that mean nothing, and a text longer than the field.
    {"ignored keys", 'S', 10, "ABC", 0, false, "F6 Ctrl+U Alt+D Ctrl+Q Enter", "ABC", 0, 0},
    {"long text is cut", 'S', 5, "ABCDEFGH", 0, false, "Enter", "ABCDE", 0, 1},
    {"Esc keeps the typing", 'S', 10, "ABC", 0, false, "x Esc", "XBC", 0, 0},
    // Integer fields.
    {"0 starts as 0", 'I', 5, "junk", 0, false, "Enter", "    0", 0, 0},
    {"12 over the 0", 'I', 5, "", 0, false, "1 2 Enter", "   12", 12, 0},
    {"negative", 'I', 5, "", -45, false, "Enter", "  -45", -45, 0},
    {"letters are no digits", 'I', 5, "", 0, false, "a 7 Enter", "    7", 7, 0},
    {"empty gives 0", 'I', 5, "", 77, false, "Del Del Enter", "    0", 0, 0},
    {"F4 gives 0", 'I', 5, "", 77, false, "F4 Enter", "    0", 0, 0},
    {"lone minus", 'I', 5, "", 0, false, "- Enter", "    0", 0, 0},
    {"minus inside", 'I', 5, "", 0, false, "1 - 2 Enter", "    0", 0, 0},
    {"123 in width 2", 'I', 2, "", 123, false, "Enter", "12", 12, 0},
    {"above 16 bits", 'I', 6, "", 0, false, "9 9 9 9 9 Enter", " 32767", 32767, 0},
    {"below 16 bits", 'I', 6, "", 0, false, "- 9 9 9 9 9 Enter", "-32768", -32768, 0},
    {"many digits", 'I', 12, "", 0, false, "\"123456789012\" Enter", "       32767", 32767, 0},
    {"-32768 fits in 6", 'I', 6, "", -32768, false, "Enter", "-32768", -32768, 0},
    {"-100 in width 3", 'I', 3, "", -100, false, "Enter", "-10", -10, 0},
    {"typing stops at the width", 'I', 3, "", 0, false, "- 1 0 0 Enter", "-10", -10, 0},
};

TEST_F(FieldEditorTest, EditTable) {
    for (const EditCase& c : kEditCases) {
        // Names the row in a failure message, as all rows run in one test.
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so screen, colour, beep count and modes are set
        // again for each row; otherwise the beeps of one row would add to those of the next.
        platform::ResetScreen();
        platform::SetTextAttr(0x1F);
        platform::ResetBeepCount();
        console::InsertMode = c.insert;
        console::CapsMode = true;
        std::string text = c.text;
        int16_t value = c.value;
        Keys(c.keys);
        console::FieldEditor(10, 5, text, c.width, c.type, value);
        // Nothing may be left over: a key that ended the edit too early would leave the rest of
        // the script unread.
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(text, c.result);
        if (c.type == 'I') {
            EXPECT_EQ(value, c.resultValue);
        }
        EXPECT_EQ(platform::BeepCount(), c.beeps);
        std::string shown = c.result;
        // The result is brought to exactly the field's width, cut as well as padded: "ABCXY" of a
        // 'P' field in width 3 has to appear as "ABC".
        console::PadToWidth(shown, c.width);
        // The field starts at column 10, so its opening bracket is at 9. Width plus 3 columns take
        // in both brackets and one column behind them, which must still be blank.
        EXPECT_EQ(At(9, 5, c.width + 3), "[" + shown + "] ");
    }
}

// The same edit as the table's "overwrite" row, which gives "XBC" with CapsMode on.
TEST_F(FieldEditorTest, CapsModeOffTypesAsGiven) {
    console::CapsMode = false;
    std::string text = "ABC";
    // FieldEditor takes the number by reference whatever the type, so a text field has to pass a
    // variable too.
    int16_t dummy = 0;
    Keys("x Enter");
    console::FieldEditor(10, 5, text, 10, 'S', dummy);
    EXPECT_EQ(text, "xBC");
}

TEST_F(FieldEditorTest, ScreenFollowsEveryEditWithinTheField) {
    // After each key the field on the screen shows the text, nothing spills
    // over the closing bracket, and the cursor stands at the edit point.
    struct Step {
        const char* key;
        const char* shown;
        int cursor;  // column
    };
    // Each row is the state after its key. From "ABCDEF" with the cursor on the B, Ins changes
    // only the mode, x goes in as X before the B, Del then takes the B and Backspace the X, which
    // leaves "ACDEF" with the cursor at column 11. End stands behind the fifth character, at 10 +
    // 5 = 15.
    const Step steps[] = {
        {"Right", "[ABCDEF    ]", 11},     {"Ins", "[ABCDEF    ]", 11},
        {"x", "[AXBCDEF   ]", 12},         {"Del", "[AXCDEF    ]", 12},
        {"Backspace", "[ACDEF     ]", 11}, {"End", "[ACDEF     ]", 15},
        {"Home", "[ACDEF     ]", 10},      {"Right", "[ACDEF     ]", 11},
        {"Right", "[ACDEF     ]", 12},     {"Tab", "[AC        ]", 12},
        {"F4", "[          ]", 10},
    };
    std::string script;
    for (const Step& s : steps) script += std::string(s.key) + " ";
    // Enter ends the edit, and the request that fetches it is also the moment at which the state
    // after the last step, F4, is recorded.
    script += "Enter";
    std::vector<platform::PcKey> keys;
    ASSERT_TRUE(platform::ParseKeyScript(script, keys, nullptr));
    // The lambda is not mutable and is copied into the key source, so the position it advances
    // sits behind a shared pointer.
    auto next = std::make_shared<size_t>(0);
    std::vector<std::string> shown;
    std::vector<int> cursor;
    platform::SetKeySource([keys, next, &shown, &cursor]() {
        // The editor asks for a key once it has dealt with the one before, so request n sees the
        // effect of key n - 1. The first request has no key before it and records nothing: 12
        // requests give 11 states, one for each step.
        if (*next > 0) {
            shown.push_back(At(9, 5, 12));
            cursor.push_back(platform::WhereX());
        }
        return keys[(*next)++];
    });
    std::string text = "ABCDEF";
    int16_t dummy = 0;
    console::FieldEditor(10, 5, text, 10, 'S', dummy);
    // Stops the test here on a mismatch, because the loop below uses the index of shown for steps
    // as well.
    ASSERT_EQ(shown.size(), std::size(steps));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], steps[i].shown) << "after " << steps[i].key;
        EXPECT_EQ(cursor[i], steps[i].cursor) << "after " << steps[i].key;
    }
}

// While it is edited a number stands at the left of its field, and on leaving it moves to the
// right: -7 in width 5 is "[-7   ]" first and "[   -7]" at the end. The key source reads the
// screen before it answers, so start holds the field as first drawn.
TEST_F(FieldEditorTest, IntegerFieldStartsLeftAlignedWithoutBlanks) {
    std::string start;
    platform::SetKeySource([&start]() {
        start = At(9, 5, 7);
        // Enter on each request, so the same source serves both edits.
        return platform::PcKey{13, 0};
    });
    std::string text;
    int16_t value = 0;
    console::FieldEditor(10, 5, text, 5, 'I', value);
    EXPECT_EQ(start, "[0    ]");
    value = -7;
    console::FieldEditor(10, 5, text, 5, 'I', value);
    EXPECT_EQ(start, "[-7   ]");
    EXPECT_EQ(At(9, 5, 7), "[   -7]");
}

// X goes in after the A, Del takes the B behind it and Backspace takes the X out again, so the
// text goes on as "ACDEFGH" and its first five characters remain.
TEST_F(FieldEditorTest, ALongTextStaysInsideTheField) {
    // A path longer than its field is shown cut and edited without writing
    // over the bracket and what follows it.
    platform::GotoXY(16, 5);
    console::Write("tail");
    std::string text = "ABCDEFGHIJKL";
    int16_t dummy = 0;
    console::InsertMode = true;
    Keys("Right x Del Backspace End Tab Enter");
    console::FieldEditor(10, 5, text, 5, 'S', dummy);
    EXPECT_EQ(At(9, 5, 7), "[ACDEF]");
    EXPECT_EQ(At(16, 5, 4), "tail");
    EXPECT_EQ(text, "ACDEF");
    EXPECT_EQ(platform::BeepCount(), 1);  // cut to the width on the way out
}

// The text starts one character short of PathFieldCapacity, so the X fills the last place and the
// y is refused with a beep. Although the typing took place far beyond the 35 columns, the brackets
// show the start of the path again afterwards.
TEST_F(FieldEditorTest, PathFieldHoldsAWholeHostPathAndNoMore) {
    std::string text(console::PathFieldCapacity - 1, 'D');
    int16_t dummy = 0;
    Keys("End x y Enter");
    console::FieldEditor(10, 5, text, 35, 'P', dummy);
    EXPECT_EQ(text, std::string(console::PathFieldCapacity - 1, 'D') + "X");
    EXPECT_EQ(platform::BeepCount(), 1);  // the y had no room
    EXPECT_EQ(At(9, 5, 37), "[" + std::string(35, 'D') + "]");
}

// The mode display starts at column 45 of row 1: "Ins" while InsertMode is on, a point at column
// 52 while ImpliedDecimal is off, and "M/D/Y" from column 54 while DateOrderMDY is on.
TEST_F(FieldEditorTest, ToggleKeysFlipTheModesAndShowThem) {
    std::string text = "ABC";
    int16_t dummy = 0;
    Keys("Ins Ctrl+B F5 Ctrl+O Enter");
    console::FieldEditor(10, 5, text, 10, 'S', dummy);
    EXPECT_TRUE(console::InsertMode);
    EXPECT_FALSE(console::CapsMode);
    EXPECT_TRUE(console::ImpliedDecimal);
    EXPECT_TRUE(console::DateOrderMDY);
    EXPECT_EQ(At(45, 1, 14), "Ins      M/D/Y");
    // Ctrl+V and Ctrl+P carry the codes 22 and 16 that Ins and F5 are translated to, so they flip
    // the same two modes back. CapsMode stays off, which is why the x remains small.
    Keys("Ctrl+V Ctrl+P x Enter");  // the modes hold into the next edit
    console::FieldEditor(10, 5, text, 10, 'S', dummy);
    EXPECT_FALSE(console::InsertMode);
    EXPECT_FALSE(console::ImpliedDecimal);
    EXPECT_EQ(text, "xBC");
    EXPECT_EQ(At(45, 1, 14), std::string(7, ' ') + ". M/D/Y");
}

// Six codes end an edit, and several keys share each of them. The code stays in KeyCode, where
// NextField finds it to choose the next field. The x typed first shows that the text is kept
// whichever key ends the edit, Esc included.
TEST_F(FieldEditorTest, EveryExitKeyEndsTheEdit) {
    struct Case {
        const char* key;
        int code;
    };
    for (const Case& c : {Case{"PgDn", 3}, Case{"F10", 3}, Case{"Ctrl+C", 3}, Case{"Up", 5},
                          Case{"F7", 5}, Case{"Ctrl+E", 5}, Case{"Enter", 13}, Case{"PgUp", 18},
                          Case{"F8", 18}, Case{"Ctrl+R", 18}, Case{"Down", 24}, Case{"F9", 24},
                          Case{"Ctrl+X", 24}, Case{"Esc", 26}, Case{"Ctrl+Z", 26}}) {
        std::string text = "ABC";
        int16_t dummy = 0;
        Keys(std::string("x ") + c.key);
        console::FieldEditor(10, 5, text, 10, 'S', dummy);
        EXPECT_EQ(console::KeyCode, c.code) << c.key;
        EXPECT_EQ(text, "XBC") << c.key;
    }
}

// On the monochrome screen the field is drawn with attribute 15, which is 7 with the brightness
// bit set, and the text attribute goes back to 7 afterwards.
TEST_F(FieldEditorTest, MonochromeFieldIsBrightAndEndsNormal) {
    platform::SetVideoMode(7);
    platform::SetTextAttr(7);
    uint8_t typedAttr = 0;
    std::vector<platform::PcKey> keys = {{'x', 0}, {13, 0}};
    auto next = std::make_shared<size_t>(0);
    platform::SetKeySource([keys, next, &typedAttr]() {
        // The second request comes after the x is on the screen and before Enter ends the edit, so
        // this is the attribute used for typing.
        if (*next == 1) typedAttr = AttrAt(10, 5);
        return keys[(*next)++];
    });
    std::string text = "ABC";
    int16_t dummy = 0;
    console::FieldEditor(10, 5, text, 5, 'S', dummy);
    EXPECT_EQ(typedAttr, 15);
    EXPECT_EQ(AttrAt(9, 5), 15);
    // Column 12 holds the C, which was not typed over: the text drawn at the start is bright too.
    EXPECT_EQ(AttrAt(12, 5), 15);
    EXPECT_EQ(platform::TextAttr(), 7);
}

// Code 5 goes back one field and 24 forward one, both wrapping round. Code 3 goes to the last
// field, or from there to the first; 18 goes to the first, or from there to the last. 13 moves on
// like 24 but sets EditCompleted when it leaves the last field. 26 stays and sets EditEscaped, and
// a code with no meaning here stays too. A field number above last comes back as 1.
TEST_F(FieldEditorTest, NextFieldForEveryKey) {
    struct Case {
        int code;
        int field, last;
        int next;
        bool escaped, completed;
    };
    const Case cases[] = {
        {3, 1, 3, 3, false, false},   {3, 2, 3, 3, false, false},  {3, 3, 3, 1, false, false},
        {5, 1, 3, 3, false, false},   {5, 3, 3, 2, false, false},  {13, 1, 3, 2, false, false},
        {13, 3, 3, 1, false, true},   {13, 2, 2, 1, false, true},  {13, 1, 1, 1, false, true},
        {18, 1, 3, 3, false, false},  {18, 2, 3, 1, false, false}, {18, 3, 3, 1, false, false},
        {24, 1, 3, 2, false, false},  {24, 2, 2, 1, false, false}, {26, 2, 3, 2, true, false},
        {'a', 2, 3, 2, false, false}, {9, 5, 3, 1, false, false},  // out of range: back in
    };
    for (const Case& c : cases) {
        console::KeyCode = static_cast<uint8_t>(c.code);
        // Both flags start true, so the rows that expect false show that NextField clears them
        // itself.
        console::EditEscaped = true;
        console::EditCompleted = true;
        uint8_t field = static_cast<uint8_t>(c.field);
        console::NextField(field, static_cast<uint8_t>(c.last));
        EXPECT_EQ(field, c.next) << c.code << " from " << c.field << " of " << c.last;
        EXPECT_EQ(console::EditEscaped, c.escaped) << c.code << " from " << c.field;
        EXPECT_EQ(console::EditCompleted, c.completed) << c.code << " from " << c.field;
    }
}

// Blanks and letters are dropped (" 1 2" is 12, "x5" is 5), while a point or a minus behind the
// first place makes the whole text 0. Numbers beyond 16 bits stop at the limit: 40000 gives 32767.
// In the last case the 8 lies beyond the first 20 characters, so the result is 7 and not 78.
TEST_F(FieldEditorTest, ParseNumber) {
    struct Case {
        const char* text;
        int16_t value;
    };
    for (const Case& c :
         {Case{" 12 ", 12}, Case{"1-2", 0}, Case{"12.5", 0}, Case{"x5", 5}, Case{"", 0},
          Case{"-", 0}, Case{"abc", 0}, Case{"-7", -7}, Case{" 1 2", 12}, Case{"--1", 0},
          Case{"32767", 32767}, Case{"40000", 32767}, Case{"-40000", -32768},
          Case{"99999999999999999999", 32767},
          Case{"                   7 8", 7}}) {  // only the first 20 count
        EXPECT_EQ(console::ParseNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
