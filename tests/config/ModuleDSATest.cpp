// Tests of the IEEE 488.2 block check (well-formed, short, empty and hostile headers) and of the
// "*IDN?" split and display text.
#include "config/ModuleDSA.h"

#include "DebugCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Preset for both output lengths. The lengths expected in these tests are zero or more, so a -7
// that survives the call proves that the check left the output alone.
constexpr qint32 kUnset = -7;

struct StructBlockResult {
    bool fResult = false;
    qint32 iHeaderLen = kUnset;
    qint32 iDataLen = kUnset;
    QString sDebug;
};

// The out-parameters refer straight into the result, and the call runs inside the debug capture,
// so one Check() yields return value, both lengths and the logged text together.
StructBlockResult Check(const QByteArray* data) {
    StructBlockResult result;
    result.sDebug = TestSupport::DebugText([&] {
        result.fResult =
            ModuleDSA::CheckSCPIDataBlockSize(data, result.iHeaderLen, result.iDataLen);
    });
    return result;
}

const char* const ksNoSize = "Die SCPI-Daten enthalten keine Blockgrößenangabe.";
const char* const ksInvalid = "Die Blockgrößenangabe in den SCPI-Daten ist ungültig.";
const char* const ksMismatch =
    "Die Blockgrößenangabe in den SCPI-Daten stimmt nicht mit den empfangenen Blockdaten überein.";

// A header is '#', one digit n and n length characters, so the header length is 2 + n: "#3120"
// gives 5 and announces 120 bytes. Bytes behind the announced payload are accepted, fewer are a
// mismatch.
TEST(ModuleDSATest, BlockHeaderCases) {
    struct Case {
        const char* name;
        QByteArray data;
        bool result;
        qint32 headerLen;
        qint32 dataLen;
        const char* debug; // nullptr: no debug line
    };
    const QByteArray payload120(120, 'x');
    // The outputs are filled in stages. "#5123" promises five length characters but has three, so
    // both stay unset. "#43e10" has its header length 6 stored before 30,000,000,000 is refused
    // for Int32, so only the data length stays unset. A mismatch leaves both set. The length text
    // is read as a number: "1e2\n" gives 100, "12.5" gives 12, "abc" gives 0.
    const Case cases[] = {
        {"exact 120 bytes", "#3120" + payload120, true, 5, 120, nullptr},
        {"line feed behind", "#3120" + payload120 + "\n", true, 5, 120, nullptr},
        {"one byte short", "#3120" + payload120.left(119), false, 5, 120, ksMismatch},
        {"indefinite #0", "#0", true, 2, 0, nullptr},
        {"indefinite #0 with data", "#0abc\n", true, 2, 0, nullptr},
        {"# and no digit", "#A12", true, 2, 0, nullptr},
        {"#5 with three bytes", "#5123", false, kUnset, kUnset, ksInvalid},
        {"one byte", "#", false, kUnset, kUnset, ksNoSize},
        {"no #", "X3", false, kUnset, kUnset, ksNoSize},
        {"empty", "", false, kUnset, kUnset, ksNoSize},
        {"length digits not a number", "#3abcdef", true, 5, 0, nullptr},
        {"digits stop at a letter", "#312x" + QByteArray(12, 'p'), true, 5, 12, nullptr},
        {"negative length", "#3-12" + QByteArray(20, 'p'), false, 5, kUnset, ksInvalid},
        {"plus sign", "#3+12" + QByteArray(12, 'p'), true, 5, 12, nullptr},
        {"exponent within Int32", "#41e2\n" + QByteArray(100, 'p'), true, 6, 100, nullptr},
        {"fraction is cut", "#412.5" + QByteArray(12, 'p'), true, 6, 12, nullptr},
        {"exponent beyond Int32", "#43e10" + QByteArray(20, 'p'), false, 6, kUnset, ksInvalid},
        {"exponent beyond double", "#91e999999" + QByteArray(20, 'p'), false, 11, kUnset,
         ksInvalid},
        {"nine digits, far too long", "#9999999999" + QByteArray(10, 'p'), false, 11, 999999999,
         ksMismatch},
        {"nine digits, ten bytes short", "#9000000010" + QByteArray(9, 'p'), false, 11, 10,
         ksMismatch},
    };
    for (const Case& c : cases) {
        // All rows share the same expectations, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        const StructBlockResult r = Check(&c.data);
        EXPECT_EQ(r.fResult, c.result);
        EXPECT_EQ(r.iHeaderLen, c.headerLen);
        EXPECT_EQ(r.iDataLen, c.dataLen);
        // A good header must also be silent: a row without a message requires an empty capture,
        // not just the absence of a known text.
        if (c.debug == nullptr) {
            EXPECT_TRUE(r.sDebug.isEmpty()) << r.sDebug.toStdString();
        } else {
            EXPECT_TRUE(
                r.sDebug.contains(QStringLiteral("Err: ModuleDSA.CheckSCPIDataBlockSize: ") +
                                  QString::fromUtf8(c.debug)))
                << r.sDebug.toStdString();
        }
    }
}

// A null pointer has its own message, unlike an empty array, which is reported as lacking a block
// size.
TEST(ModuleDSATest, AbsentDataWritesNothing) {
    const StructBlockResult r = Check(nullptr);
    EXPECT_FALSE(r.fResult);
    EXPECT_EQ(r.iHeaderLen, kUnset);
    EXPECT_EQ(r.iDataLen, kUnset);
    EXPECT_TRUE(r.sDebug.contains(QStringLiteral("Die SCPI-Daten sind ungültig (Nil).")));
}

// The check must not read beyond the buffer it is given, even when the bytes behind it would
// complete the header or the payload.
TEST(ModuleDSATest, NeverReadsBehindTheData) {
    const QByteArray backing = "#3120" + QByteArray(120, 'x');
    // Runs over sizes 0 to 124 of a 125-byte block and stops before the full size, the one length
    // at which the check would rightly succeed.
    for (qint32 size = 0; size < backing.size(); size++) {
        SCOPED_TRACE(size);
        // fromRawData() makes no copy, so the rest of the valid block really lies behind the view.
        // With size 2 the view is "#3" and the digits "120" follow directly in memory. The backing
        // array must outlive the view.
        const QByteArray view = QByteArray::fromRawData(backing.constData(), size);
        EXPECT_FALSE(Check(&view).fResult);
    }
}

// A record as a LAN device check leaves it, with fields from an earlier split.
StructDevice DeviceWithIDN(const char* idn) {
    StructDevice device;
    device.sIDN(QByteArray(idn));
    device.sIDNCompany(QByteArray("OLD"));
    device.sIDNModel(QByteArray("OLDMODEL"));
    device.sIDNSerial(QByteArray("OLDSERIAL"));
    device.sIDNFirmware(QByteArray("OLDFW"));
    // Starts as true so that a refused split has to clear it actively.
    device.fIDNValid = true;
    return device;
}

// Exactly four comma-separated fields make a valid split. Otherwise the trimmed raw text is
// returned, the flag is cleared and the earlier fields stay, hence "OLDMODEL". Blanks are trimmed
// for display only: the model is shown as "ZDS 1104" but stored as " ZDS 1104 ". Four empty fields
// still count as valid and leave just the three separators.
TEST(ModuleDSATest, FormattedIDNSplits) {
    struct Case {
        const char* idn;
        const char* text;
        bool valid;
        const char* model; // what sIDNModel holds afterwards
    };
    const Case cases[] = {
        {"ZELVO,ZDS1104, SN123 ,1.2.3\n", "ZELVO - ZDS1104 - SN123 - 1.2.3", true, "ZDS1104"},
        {"ZELVO, ZDS 1104 ,SN1,FW", "ZELVO - ZDS 1104 - SN1 - FW", true, " ZDS 1104 "},
        {"ZELVO,ZDS,SN,1,2", "ZELVO,ZDS,SN,1,2", false, "OLDMODEL"},
        {"  ZELVO only  ", "ZELVO only", false, "OLDMODEL"},
        {"", "", false, "OLDMODEL"},
        {",,,", " -  -  - ", true, ""},
        {"Zelvø,Mödell,S,F", "Zelvø - Mödell - S - F", true, "Mödell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idn);
        // Parsing writes into the record, so each row needs a new one.
        StructDevice device = DeviceWithIDN(c.idn);
        EXPECT_EQ(ModuleDSA::GetFormattedIDN(device, true), QString::fromUtf8(c.text));
        EXPECT_EQ(device.fIDNValid, c.valid);
        EXPECT_EQ(device.sIDNModel(), QByteArray(c.model));
    }
}

// Without parsing, the flag alone selects the source: the stored fields while it is true, the raw
// text once it is false, even though "A,B,C,D" would split well.
TEST(ModuleDSATest, FormattedIDNWithoutParseUsesTheRecord) {
    StructDevice device = DeviceWithIDN("A,B,C,D");
    EXPECT_EQ(ModuleDSA::GetFormattedIDN(device, false),
              QStringLiteral("OLD - OLDMODEL - OLDSERIAL - OLDFW"));
    EXPECT_EQ(device.sIDNCompany(), QByteArray("OLD"));
    device.fIDNValid = false;
    EXPECT_EQ(ModuleDSA::GetFormattedIDN(device, false), QStringLiteral("A,B,C,D"));
}

} // namespace
