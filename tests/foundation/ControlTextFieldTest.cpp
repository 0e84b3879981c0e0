// Tests of the validated text fields, typed key by key and pasted: key filter, validity, colours,
// restore and the events to the window.
#include "foundation/ControlIPAddressTextField.h"
#include "foundation/ControlIPPortTextField.h"
#include "foundation/ControlNumberTextField.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the address, port and number fields with simulated keys, pastes and setText, then
// compares their text, Valid, palette and signals. Shown puts a field into a visible window and
// records its normal colours, against which ExpectColors compares. Bounds and colours take effect
// at the next text change, so the tests set them before they type. Valid and the colours are
// checked separately, because an empty field can be invalid and still show its normal colours.
const QColor kNotValidBack(0xFF, 0xD5, 0xD5);
const QColor kNotValidText(0x00, 0x00, 0x00);

QColor Back(const QLineEdit& field) {
    return field.palette().color(QPalette::Base);
}
QColor Fore(const QLineEdit& field) {
    return field.palette().color(QPalette::Text);
}

// A shown field inside a window, so that it has opened and remembered its normal colours.
template <typename Field> struct Shown {
    QWidget window;
    // The window is declared first because it must exist as the parent here; as the parent it also
    // deletes the field, so the struct needs no destructor.
    Field* field = new Field(&window);
    QColor normalBack;
    QColor normalText;
    Shown() {
        window.show();
        // Read after show, because a field takes its normal colours when it opens, and a handler
        // of Open may have changed them by then.
        normalBack = Back(*field);
        normalText = Fore(*field);
    }
    void ExpectColors(bool notValid, const char* what) const {
        EXPECT_EQ(Back(*field), notValid ? kNotValidBack : normalBack) << what;
        EXPECT_EQ(Fore(*field), notValid ? kNotValidText : normalText) << what;
    }
};

// Pastes through the real clipboard and Ctrl+V, so the text passes the field's key handling as it
// does for a user. With overAll the paste replaces the whole text; without it, it goes in at the
// cursor. The former clipboard content is lost.
void Paste(QLineEdit* field, const QString& text, bool overAll) {
    QGuiApplication::clipboard()->setText(text);
    if (overAll) {
        field->selectAll();
    }
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

struct TypedCase {
    const char* text;
    bool valid;
};

TEST(ControlTextFieldTest, AddressesTypedKeyByKey) {
    // 255 is accepted in the first three parts but not in the last, and 0 is refused in the first
    // and the last part. Leading zeros do not matter, and 99999999999 is too large for 32 bits.
    const TypedCase cases[] = {
        {"192.168.1.1", true},     {"1.0.0.1", true},
        {"255.255.255.254", true}, {"001.002.003.004", true},
        {"010.0.0.010", true},     {"0.1.2.3", false},
        {"1.2.3.0", false},        {"1.2.3.255", false},
        {"1.2.3.256", false},      {"1.2.3", false},
        {"1.2.3.4.5", false},      {"1..2.3", false},
        {"1.2.3.4.", false},       {"1.99999999999.1.1", false},
    };
    for (const TypedCase& c : cases) {
        // A new field for each case, so that neither text nor colours carry over from the case
        // before.
        Shown<ControlIPAddressTextField> shown;
        QTest::keyClicks(shown.field, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.field->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(shown.field->Valid(), c.valid) << c.text;
        shown.ExpectColors(!c.valid, c.text);
    }
}

TEST(ControlTextFieldTest, PortsTypedKeyByKey) {
    const TypedCase cases[] = {
        {"1", true},  {"65535", true},  {"00080", true},
        {"0", false}, {"65536", false}, {"4294967297", false}, // would wrap to 1
    };
    for (const TypedCase& c : cases) {
        Shown<ControlIPPortTextField> shown;
        QTest::keyClicks(shown.field, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.field->Valid(), c.valid) << c.text;
        shown.ExpectColors(!c.valid, c.text);
    }

    Shown<ControlIPPortTextField> shown;
    // Makes the field show the invalid colours first, so that the check after Backspace proves
    // that emptying the field brings the normal ones back.
    QTest::keyClicks(shown.field, "0");
    shown.ExpectColors(true, "0");
    QTest::keyClick(shown.field, Qt::Key_Backspace);
    EXPECT_TRUE(shown.field->text().isEmpty());
    EXPECT_FALSE(shown.field->Valid());
    shown.ExpectColors(false, "empty");

    Shown<ControlIPPortTextField> fromZero;
    // Must come before the keys, since a changed bound is not applied to the text until the text
    // changes again.
    fromZero.field->PortMin = 0;
    QTest::keyClicks(fromZero.field, "7");
    QTest::keyClick(fromZero.field, Qt::Key_Backspace);
    EXPECT_TRUE(fromZero.field->Valid()); // an empty text counts as 0
}

TEST(ControlTextFieldTest, NumbersTypedKeyByKey) {
    struct Case {
        const char* text;
        qint32 low;
        qint32 high;
        bool valid;
    };
    const Case cases[] = {
        {"2000", 2000, 2099, true},
        {"2099", 2000, 2099, true},
        {"1999", 2000, 2099, false},
        {"2100", 2000, 2099, false},
        {"0", 0, 2147483647, true},
        {"2147483647", std::numeric_limits<qint32>::min(), 2147483647, true},
        {"99999999999", std::numeric_limits<qint32>::min(), 2147483647, false}, // overflow
        {"4294967296", std::numeric_limits<qint32>::min(), 2147483647, false},  // would be 0
    };
    for (const Case& c : cases) {
        Shown<ControlNumberTextField> shown;
        shown.field->NumberLow = c.low;
        shown.field->NumberHigh = c.high;
        QTest::keyClicks(shown.field, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.field->Valid(), c.valid) << c.text;
        shown.ExpectColors(!c.valid, c.text);
    }

    Shown<ControlNumberTextField> shown;
    shown.field->NumberLow = 2000;
    shown.field->NumberHigh = 2099;
    // A single 1 lies below 2000, so the field is marked while the user is still on the way to a
    // valid year such as 2000.
    QTest::keyClicks(shown.field, "1");
    shown.ExpectColors(true, "1");
    QTest::keyClick(shown.field, Qt::Key_Backspace);
    EXPECT_FALSE(shown.field->Valid());
    shown.ExpectColors(false, "empty");

    Shown<ControlNumberTextField> zero; // 0 lies in the default range, but empty is never valid
    QTest::keyClicks(zero.field, "5");
    QTest::keyClick(zero.field, Qt::Key_Backspace);
    EXPECT_FALSE(zero.field->Valid());
}

TEST(ControlTextFieldTest, RefusedKeysAreSwallowedAndReported) {
    Shown<ControlIPAddressTextField> address;
    Shown<ControlIPPortTextField> port;
    Shown<ControlNumberTextField> number;
    struct Case {
        ControlValidatedTextField* field;
        char key;
    };
    // The allowed characters differ by field: the dot is refused by the port and the number but
    // belongs to an address. The comma is refused by the port, while the address field turns it
    // into a dot and so has no case here.
    const Case cases[] = {
        {address.field, 'a'}, {address.field, ' '}, {address.field, '-'}, {port.field, 'a'},
        {port.field, ' '},    {port.field, '.'},    {port.field, ','},    {number.field, 'x'},
        {number.field, '.'},  {number.field, '-'},
    };
    for (const Case& c : cases) {
        // Set before the spies exist, so that they count the signals of the one key alone.
        c.field->setText(QStringLiteral("12"));
        QSignalSpy rejected(c.field, &ControlValidatedTextField::KeyRejected);
        QSignalSpy down(c.field, &ControlValidatedTextField::KeyDown);
        QTest::keyClick(c.field, c.key);
        // An assertion that stops the test, because the next line reads the first recorded signal.
        ASSERT_EQ(rejected.size(), 1) << c.key;
        EXPECT_EQ(rejected[0][0].toString(), QString(QLatin1Char(c.key)));
        EXPECT_EQ(down.size(), 0) << c.key;
        EXPECT_EQ(c.field->text(), QStringLiteral("12")) << c.key;
    }
}

TEST(ControlTextFieldTest, ControlKeysAndCodes200To211ReachKeyDown) {
    Shown<ControlIPPortTextField> shown;
    shown.field->setText(QStringLiteral("80"));
    QSignalSpy rejected(shown.field, &ControlValidatedTextField::KeyRejected);
    QSignalSpy down(shown.field, &ControlValidatedTextField::KeyDown);
    const Qt::Key keys[] = {Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Tab,    Qt::Key_Return,
                            Qt::Key_Enter, Qt::Key_Delete, Qt::Key_Escape, Qt::Key_Backspace};
    for (const Qt::Key key : keys) {
        QTest::keyClick(shown.field, key);
    }
    EXPECT_EQ(down.size(), static_cast<qsizetype>(std::size(keys)));
    EXPECT_EQ(rejected.size(), 0);

    // É (201) passes the filter, is inserted and then removed again by the character rule.
    down.clear();
    QSignalSpy changes(shown.field, &ControlValidatedTextField::TextChange);
    // The keys above include Delete and Backspace, which can change the text, so 80 is put back
    // before the next key.
    shown.field->setText(QStringLiteral("80"));
    // Drops the signals of setText, so that any change counted below comes from the É.
    changes.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("É"));
    QApplication::sendEvent(shown.field, &press);
    ASSERT_EQ(down.size(), 1);
    EXPECT_EQ(down[0][0].toString(), QStringLiteral("É"));
    EXPECT_EQ(rejected.size(), 0);
    EXPECT_EQ(shown.field->text(), QStringLiteral("80"));
    // At least one, since the insertion and the removal may each report a change; the test leaves
    // the exact number open.
    EXPECT_GE(changes.size(), 1);
}

TEST(ControlTextFieldTest, WindowCanConsumeAcceptedKeys) {
    Shown<ControlIPPortTextField> shown;
    // The handler answers through the pointer. Connected without a context object, it runs inside
    // the emit, so the answer is there when the field goes on. Of 152 the 5 is consumed, which
    // leaves 12.
    QObject::connect(shown.field, &ControlValidatedTextField::KeyDown,
                     [](const QString& key, bool* consume) {
                         *consume = key == QStringLiteral("5") || key == QStringLiteral("\r");
                     });
    QTest::keyClicks(shown.field, "152");
    EXPECT_EQ(shown.field->text(), QStringLiteral("12"));
}

TEST(ControlTextFieldTest, CommaBecomesDotAtTheEndOfTheAddress) {
    Shown<ControlIPAddressTextField> shown;
    QSignalSpy down(shown.field, &ControlValidatedTextField::KeyDown);
    QTest::keyClicks(shown.field, "192.168");
    down.clear();
    // KeyDown already carries the dot, so a window never sees the comma that was typed.
    QTest::keyClick(shown.field, ',');
    EXPECT_EQ(shown.field->text(), QStringLiteral("192.168."));
    ASSERT_EQ(down.size(), 1);
    EXPECT_EQ(down[0][0].toString(), QStringLiteral("."));
    QTest::keyClicks(shown.field, "1,1");
    EXPECT_EQ(shown.field->text(), QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(shown.field->Valid());

    shown.field->setText(QStringLiteral("12"));
    // The cursor stands between 1 and 2. The result 12. shows that the dot goes to the end of the
    // text and not to the cursor, which would give 1.2.
    shown.field->setCursorPosition(1);
    QTest::keyClick(shown.field, ',');
    EXPECT_EQ(shown.field->text(), QStringLiteral("12."));
}

TEST(ControlTextFieldTest, PastedTextIsTrimmedOrRestored) {
    Shown<ControlIPPortTextField> shown;
    Paste(shown.field, QStringLiteral(" 80 "), false);
    EXPECT_EQ(shown.field->text(), QStringLiteral("80"));
    EXPECT_TRUE(shown.field->Valid());
    EXPECT_EQ(shown.field->cursorPosition(), 2); // index after the paste, within the text
    shown.ExpectColors(false, "80");

    QSignalSpy changes(shown.field, &ControlValidatedTextField::TextChange);
    Paste(shown.field, QStringLiteral("8a0"), true);
    EXPECT_EQ(shown.field->text(), QStringLiteral("80"));
    EXPECT_TRUE(shown.field->Valid());
    shown.ExpectColors(false, "restored 80");
    EXPECT_GE(changes.size(), 1);

    // An invalid text stays invalid, with its colours, when a rejected paste is undone.
    shown.field->setText(QStringLiteral("0"));
    Paste(shown.field, QStringLiteral("1x"), false);
    // Inserted after the 0, the paste gives 01x. Dropping just the x would leave 01, so the 0
    // shows that the whole paste is undone.
    EXPECT_EQ(shown.field->text(), QStringLiteral("0"));
    EXPECT_FALSE(shown.field->Valid());
    shown.ExpectColors(true, "restored 0");

    Shown<ControlIPAddressTextField> address;
    Paste(address.field, QStringLiteral("\t10.0.0.1\n"), false);
    EXPECT_EQ(address.field->text(), QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(address.field->Valid());
    Paste(address.field, QStringLiteral("10.0.0.1/24"), true);
    EXPECT_EQ(address.field->text(), QStringLiteral("10.0.0.1"));
}

TEST(ControlTextFieldTest, TextFromCodeIsCheckedToo) {
    Shown<ControlNumberTextField> shown;
    shown.field->setText(QStringLiteral("42"));
    EXPECT_TRUE(shown.field->Valid());
    shown.field->setText(QStringLiteral("4 2"));
    EXPECT_EQ(shown.field->text(), QStringLiteral("42"));
    // Dropping just the minus would leave 1; that 42 stays shows the former text coming back
    // whole.
    shown.field->setText(QStringLiteral("-1"));
    EXPECT_EQ(shown.field->text(), QStringLiteral("42")); // no negative number can be entered
}

TEST(ControlTextFieldTest, BoundsAndColoursTakeEffectAtTheNextChange) {
    Shown<ControlIPPortTextField> shown;
    QTest::keyClicks(shown.field, "80");
    shown.field->PortMin = 100;
    shown.field->BackColorNotValid = QColor(Qt::blue);
    // 80 is below the new minimum of 100, yet Valid keeps the result of the last check. Backspace
    // then leaves 8, which is checked against the new bound and shown in the new colour.
    EXPECT_TRUE(shown.field->Valid());
    shown.ExpectColors(false, "unchanged");
    QTest::keyClick(shown.field, Qt::Key_Backspace);
    EXPECT_FALSE(shown.field->Valid());
    EXPECT_EQ(Back(*shown.field), QColor(Qt::blue));
}

TEST(ControlTextFieldTest, OpenLetsTheWindowSetNormalColours) {
    QWidget window;
    auto* field = new ControlNumberTextField(&window);
    field->NumberLow = 1;
    field->NumberHigh = 12;
    const QColor defaultBack = Back(*field);
    field->setText(QStringLiteral("5")); // set before the field opens: normal colours, never black
    EXPECT_TRUE(field->Valid());
    EXPECT_EQ(Back(*field), defaultBack);
    EXPECT_NE(Back(*field), QColor(Qt::black));

    QSignalSpy opened(field, &ControlValidatedTextField::Open);
    // Connected before show, because Open is emitted when the field is first shown. The yellow set
    // here becomes the normal colour to which the field later returns.
    QObject::connect(field, &ControlValidatedTextField::Open, [field] {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::yellow);
        field->setPalette(palette);
    });
    window.show();
    // Showing the window a second time must not emit Open again, hence the single signal expected
    // below.
    window.hide();
    window.show();
    EXPECT_EQ(opened.size(), 1);
    field->setText(QStringLiteral("13"));
    EXPECT_EQ(Back(*field), kNotValidBack);
    // The upper bound itself is valid: 13 is refused with a maximum of 12, and 12 brings the
    // normal colour back.
    field->setText(QStringLiteral("12"));
    EXPECT_EQ(Back(*field), QColor(Qt::yellow));
}

TEST(ControlTextFieldTest, InvalidColoursBeforeOpenDoNotBecomeNormal) {
    QWidget window;
    auto* field = new ControlIPPortTextField(&window);
    const QColor defaultBack = Back(*field);
    field->setText(QStringLiteral("0"));
    EXPECT_EQ(Back(*field), kNotValidBack);
    // The field opens while it shows the invalid colours. Had it remembered those as normal, the
    // valid 80 below would keep them.
    window.show();
    field->setText(QStringLiteral("80"));
    EXPECT_EQ(Back(*field), defaultBack);
}

} // namespace
