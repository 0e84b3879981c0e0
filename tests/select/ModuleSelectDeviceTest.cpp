// Tests of the dialog's decisions without widgets: typed input, maker test, rows, pre-fill.
#include "select/ModuleSelectDevice.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace ModuleSelectDevice;

// Exercises the functions behind the device dialog, mostly through tables of input and expected
// result. Where a parser writes to an output argument, the test presets it with a marker, so that
// a rejected input is also shown to leave the caller's value alone. Table checks add their input
// to the failure message, which identifies the row. The tests share no state and can run in any
// order.
TEST(ModuleSelectDeviceTest, AddressesAreDottedDecimalOnly) {
    struct Case {
        const char* text;
        bool valid;
        const char* address;
    };
    // Surrounding blanks are accepted and each part is judged by its value, not its number of
    // digits: 0001 is 1, while 0256 is still out of range.
    const Case cases[] = {
        {"192.168.1.10", true, "192.168.1.10"},
        {"  10.0.0.1 ", true, "10.0.0.1"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"256.1.1.1", false, ""},
        {"010.1.1.1", true, "10.1.1.1"}, // decimal, never octal
        {"127.0.0.01", true, "127.0.0.1"},
        {"192.168.001.010", true, "192.168.1.10"},
        {"1.1.1", false, ""},
        {"1.1.1.1.1", false, ""},
        {"1..1.1", false, ""},
        {"localhost", false, ""}, // never a name
        {"0x7f.0.0.1", false, ""},
        {"1.1.1.1a", false, ""},
        {"+1.1.1.1", false, ""},
        {"", false, ""},
        {"1.1.1.0001", true, "1.1.1.1"},
        {"1.1.1.0256", false, ""},
    };
    for (const Case& c : cases) {
        QString address = QStringLiteral("untouched");
        EXPECT_EQ(ParseIPv4(QString::fromLatin1(c.text), address), c.valid) << c.text;
        EXPECT_EQ(address, c.valid ? QString::fromLatin1(c.address) : QStringLiteral("untouched"))
            << c.text;
    }
}

TEST(ModuleSelectDeviceTest, PortsAreRangeCheckedBeforeNarrowing) {
    struct Case {
        const char* text;
        bool valid;
        qint32 port;
    };
    // 4294967407 is 2^32 + 111 and 65647 is 65536 + 111, so a range check made after narrowing
    // would accept both as port 111. The twenty nines exceed even 64 bits, which the parser has to
    // notice as an overflow.
    const Case cases[] = {
        {"111", true, 111},       {"1", true, 1},
        {"65535", true, 65535},   {" 80 ", true, 80},
        {"0", false, 0},          {"65536", false, 0},
        {"4294967407", false, 0},                           // 111 after narrowing to 32 bits
        {"65647", false, 0},                                // 111 after narrowing to 16 bits
        {"000111", true, 111},    {"0065535", true, 65535}, // as the port field reads them
        {"-1", false, 0},         {"", false, 0},
        {"1e3", false, 0},        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // The marker -7 is no valid port and differs from 0, so a parser that clears its output on
        // failure is caught.
        qint32 port = -7;
        EXPECT_EQ(ParsePort(QString::fromLatin1(c.text), port), c.valid) << c.text;
        EXPECT_EQ(port, c.valid ? c.port : -7) << c.text;
    }
}

TEST(ModuleSelectDeviceTest, LeadingNumberTakesTheDigitsAtTheStart) {
    EXPECT_EQ(LeadingNumber(QStringLiteral("1024")), 1024);
    EXPECT_EQ(LeadingNumber(QStringLiteral(" 111abc")), 111);
    EXPECT_EQ(LeadingNumber(QStringLiteral("abc")), 0);
    EXPECT_EQ(LeadingNumber(QString()), 0);
    EXPECT_EQ(LeadingNumber(QStringLiteral("2147483647")), 2147483647);
    // One past the largest qint32 gives 0; it neither wraps nor stops at the maximum. A result of
    // 0 can therefore mean no digits, a typed zero or too large a number.
    EXPECT_EQ(LeadingNumber(QStringLiteral("2147483648")), 0);
    EXPECT_EQ(LeadingNumber(QStringLiteral("99999999999999")), 0);
}

TEST(ModuleSelectDeviceTest, MakerWordIgnoresCaseAndShiftListsEveryMaker) {
    EXPECT_TRUE(IsMakerIdentity(QStringLiteral("ZELVO,RTB2004,1,1"), false));
    EXPECT_TRUE(IsMakerIdentity(QStringLiteral("zelvo,RTB2004,1,1"), false));
    EXPECT_TRUE(IsMakerIdentity(QStringLiteral("Instruments by ZeLvO"), false));
    EXPECT_FALSE(IsMakerIdentity(QStringLiteral("OTHER,X1,1,1"), false));
    // The last character of the maker word is the digit 0 here, not the letter O.
    EXPECT_FALSE(IsMakerIdentity(QStringLiteral("ZELV0,X1,1,1"), false));
    // With the second argument true, an identity without the maker word passes as well.
    EXPECT_TRUE(IsMakerIdentity(QStringLiteral("OTHER,X1,1,1"), true));
}

TEST(ModuleSelectDeviceTest, RowRecordSplitsTheIdentityIntoFourTrimmedFields) {
    StructDevice device = LANRecordFromRow(QStringLiteral("10.0.0.2"), QStringLiteral("1024"),
                                           QStringLiteral("10.0.0.1"),
                                           QStringLiteral(" ZELVO , RTB2004 , 123 , 1.0 "));
    EXPECT_EQ(device.sIP(), QByteArray("10.0.0.2"));
    EXPECT_EQ(device.iPort, 1024);
    EXPECT_EQ(device.sLocalIP(), QByteArray("10.0.0.1"));
    // The identity as a whole keeps its blanks; only the four fields taken from it are trimmed.
    EXPECT_EQ(device.sIDN(), QByteArray(" ZELVO , RTB2004 , 123 , 1.0 "));
    EXPECT_TRUE(device.fIDNValid);
    EXPECT_EQ(device.sIDNCompany(), QByteArray("ZELVO"));
    EXPECT_EQ(device.sIDNModel(), QByteArray("RTB2004"));
    EXPECT_EQ(device.sIDNSerial(), QByteArray("123"));
    EXPECT_EQ(device.sIDNFirmware(), QByteArray("1.0"));
    EXPECT_FALSE(device.fUSB);
    EXPECT_EQ(device.iTimeOutMilliseconds, 0);
    EXPECT_TRUE(device.sDeviceIsUsedID().isEmpty());
    // Five, no and one field: anything but exactly four makes the identity invalid and leaves the
    // company and firmware fields empty. The port text "x" has no leading digits and becomes 0.
    for (const char* identity : {"ZELVO,RTB2004,123,1.0,extra", "", "ZELVO"}) {
        StructDevice other = LANRecordFromRow(QStringLiteral("10.0.0.2"), QStringLiteral("x"),
                                              QString(), QString::fromLatin1(identity));
        EXPECT_FALSE(other.fIDNValid) << identity;
        EXPECT_TRUE(other.sIDNCompany().isEmpty() && other.sIDNFirmware().isEmpty()) << identity;
        EXPECT_EQ(other.iPort, 0);
    }
}

TEST(ModuleSelectDeviceTest, PrefillReplacesOnANewPrefixAndFillsOnlyAnEmptyFieldOnTheSame) {
    struct Case {
        const char* localIP;
        const char* field;
        const char* lastBefore;
        const char* result;
        const char* lastAfter;
    };
    // The prefix of localIP is compared with the last one used. A different prefix overwrites the
    // field, even typed text, and is remembered; the same one only fills an empty field. "nodot"
    // has an empty prefix: after "192.168.1." that is a change and clears the field, after an
    // empty one it is no change and "typed" stays.
    const Case cases[] = {
        {"192.168.1.5", "", "", "192.168.1.", "192.168.1."},
        {"192.168.1.5", "10.0.0.7", "", "192.168.1.", "192.168.1."}, // new: replaced
        {"192.168.1.9", "192.168.1.77", "192.168.1.", "192.168.1.77", "192.168.1."}, // kept
        {"192.168.1.9", "", "192.168.1.", "192.168.1.", "192.168.1."}, // same: fills empty
        {"10.0.0.1", "192.168.1.77", "192.168.1.", "10.0.0.", "10.0.0."},
        {"nodot", "typed", "192.168.1.", "", ""},
        {"nodot", "typed", "", "typed", ""},
    };
    for (const Case& c : cases) {
        QString last = QString::fromLatin1(c.lastBefore);
        EXPECT_EQ(
            PrefillAddress(QString::fromLatin1(c.localIP), QString::fromLatin1(c.field), last),
            QString::fromLatin1(c.result))
            << c.localIP << " " << c.field;
        EXPECT_EQ(last, QString::fromLatin1(c.lastAfter)) << c.localIP << " " << c.field;
    }
    // The prefix keeps its final dot, so that the user can go on typing the last number.
    EXPECT_EQ(AddressPrefix(QStringLiteral("10.1.2.3")), QStringLiteral("10.1.2."));
}

TEST(ModuleSelectDeviceTest, ColumnWidthsGiveTheRestToTheStar) {
    // The star gets what the fixed columns leave: 598 - 130 - 60 - 0 = 408. Its position in the
    // list does not matter, as the next check shows with 598 - 400 = 198.
    EXPECT_EQ(ColumnWidths(QStringLiteral("130,60,*,0"), 598), (QList<qint32>{130, 60, 408, 0}));
    EXPECT_EQ(ColumnWidths(QStringLiteral("100,100,200,*"), 598),
              (QList<qint32>{100, 100, 200, 198}));
    // The fixed columns need 400 of 300 here. They keep their widths, and the star stops at 0
    // instead of going to -100.
    EXPECT_EQ(ColumnWidths(QStringLiteral("100,100,200,*"), 300),
              (QList<qint32>{100, 100, 200, 0}));
}

TEST(ModuleSelectDeviceTest, ElapsedTicksCountSixtiethsOfASecond) {
    // Ticks are milliseconds * 60 / 1000, rounded down: 16 ms is 0.96 and gives 0, 17 ms is 1.02
    // and gives 1.
    EXPECT_EQ(ElapsedTicks(0), 0);
    EXPECT_EQ(ElapsedTicks(16), 0);
    EXPECT_EQ(ElapsedTicks(17), 1);
    EXPECT_EQ(ElapsedTicks(5000), 300);
}

} // namespace
