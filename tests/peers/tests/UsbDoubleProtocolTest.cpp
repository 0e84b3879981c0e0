// Tests of the test double's USBTMC emulation and faults, as the USB transport will meet them.
#include "UsbDoubleFixture.h"

#include "ModuleScreenPicture.h"
#include "TestSupport.h"

#include <QtEndian>

namespace {

using namespace LibUSB1;

// A Bulk-OUT message: header with MsgID and tag, the data, alignment.
QByteArray Message(quint8 msgID, quint8 tag, const QByteArray& data, quint32 transferSize) {
    // The header starts as 12 zero bytes, so the reserved bytes 3 and 9 to 11 need no assignment
    // of their own.
    QByteArray message(12, '\0');
    message[0] = static_cast<char>(msgID);
    message[1] = static_cast<char>(tag);
    // The tag is followed by its bitwise complement: tag 1 gives 0xFE, tag 2 gives 0xFD.
    message[2] = static_cast<char>(~tag);
    // For a command this counts the data without the alignment bytes. A request has no data and
    // states the most the reader will take, hence a separate parameter.
    qToLittleEndian<quint32>(transferSize, message.data() + 4);
    // Bit 0 marks the end of a message. It is set for the two types that carry data, 1 and 126,
    // and stays clear for the requests 2 and 127.
    message[8] = msgID == 1 || msgID == 126 ? 1 : 0;
    message += data;
    // The outer modulo gives 0 instead of 4 when the data already ends on a 4-byte boundary: 6
    // bytes get 2 zeros, 4 bytes get none.
    message.append((4 - data.size() % 4) % 4, '\0');
    return message;
}

class UsbDoubleProtocolTest : public UsbDoubleTest {
protected:
    void SetUp() override {
        UsbDoubleTest::SetUp();
        // Bulk transfers need the claimed interface; without it they fail with -5, as
        // ShortWriteDropsTheCommandAndClaimIsNeeded shows.
        pHandle = OpenClaimed(0, 0);
    }

    // Writes one message; returns the libusb result.
    bool Out(const QByteArray& message) {
        QByteArray data = message;
        qint32 transferred = 0;
        return BulkTransfer(pHandle, 0x02, data, transferred, 1000, psError);
    }
    void Command(const QByteArray& text, quint8 msgID = 1) {
        // The size includes the line feed appended here. A failed ASSERT in a helper leaves the
        // helper alone, so the test itself runs on after it.
        ASSERT_TRUE(Out(Message(msgID, 1, text + '\n', text.size() + 1)));
    }
    void Request(quint8 tag, quint8 msgID = 2) {
        ASSERT_TRUE(Out(Message(msgID, tag, QByteArray(), 1200000)));
    }
    // One bulk IN read of the reader's whole buffer; the bytes moved, and pfInOk.
    QByteArray In() {
        // 1200000 data bytes, the size Request asks for, plus the 12 header bytes. The two numbers
        // must change together.
        QByteArray data(1200012, '\0');
        qint32 transferred = 0;
        pfInOk = BulkTransfer(pHandle, 0x81, data, transferred, 1000, psError);
        return data.left(transferred);
    }

    void* pHandle = nullptr;
    QString psError;
    bool pfInOk = false;
};

TEST_F(UsbDoubleProtocolTest, AnswerTransfersEchoTheRequestAndCarryEomOnTheLast) {
    // The answer is stored for upper case and asked for in lower case, so the match ignores case.
    Api().usbdouble_set_answer(0, "TEST?", "0123456789", 10);
    Api().usbdouble_set_transfer_limit(0, 4);
    Command("test?");
    QByteArray answer;
    for (quint8 tag = 2; tag < 5; ++tag) {
        Request(tag);
        const QByteArray in = In();
        // The limit of 4 cuts the 10 bytes into 4, 4 and 2. The last transfer has 12 + 2 + 2
        // alignment bytes, so its length is 16 too.
        ASSERT_EQ(in.size(), 16) << tag;
        EXPECT_EQ(quint8(in[1]), tag);
        EXPECT_EQ(in[8] & 1, tag == 4 ? 1 : 0);
        // The size field of the header drops the alignment bytes, which would otherwise end up in
        // the joined answer.
        answer += in.mid(12, qFromLittleEndian<qint32>(in.constData() + 4));
    }
    EXPECT_EQ(answer, "0123456789");
    Request(5);
    EXPECT_TRUE(In().isEmpty()); // nothing left: the read times out
    EXPECT_FALSE(pfInOk);
    EXPECT_EQ(psError, "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");
}

TEST_F(UsbDoubleProtocolTest, VendorSpecificMessagesAndCommandLog) {
    Command("RST", 126);
    Api().usbdouble_set_answer(0, "*IDN?", "Z\n", 2);
    Command(":INIT:CONT 0;");
    Command("*idn?", 126);
    Request(2, 127);
    const QByteArray in = In();
    // MsgID 127, tag 2 and its complement, size 2, the end bit, then "Z", a line feed and two
    // alignment bytes.
    EXPECT_EQ(in, TestSupport::Hex("7f 02 fd 00 02 00 00 00 01 00 00 00 5a 0a 00 00"));
    // A log line is the MsgID and the text in the order of arrival. The request for the answer
    // leaves no line.
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()),
              "126 RST\n1 :INIT:CONT 0;\n126 *idn?\n");
    QByteArray first(64, '\0');
    // Index 0 is the first raw message, "RST" and a line feed: 12 + 4 = 16 bytes, with nothing to
    // align.
    EXPECT_EQ(Api().usbdouble_out_message(0, first.data(), first.size()), 16);
    EXPECT_EQ(first.left(16), TestSupport::Hex("7e 01 fe 00 04 00 00 00 01 00 00 00 52 53 54 0a"));
}

// A command followed by ";" and more finds the answer of its first part.
TEST_F(UsbDoubleProtocolTest, ScreenCommandWithFollowUpIsAnswered) {
    // 4 pixels are 12 bytes per row without padding, so the bitmap has 54 + 2 * 12 = 78 bytes.
    Api().usbdouble_set_screen(0, ":HCOP:DATA?", 4, 2);
    Api().usbdouble_set_transfer_limit(0, 0);
    Command(":HCOP:DATA?;:INIT:CONT 0;");
    Request(2);
    const QByteArray in = In();
    const QByteArray block = in.mid(12, qFromLittleEndian<qint32>(in.constData() + 4));
    EXPECT_EQ(block.left(4), "#278");
    EXPECT_EQ(block.size(), 4 + 78 + 1);
    EXPECT_EQ(block.mid(4, 2), "BM");
}

// The screen copies are the test peers' display picture, by default 800 x 480 at 24 bits.
TEST_F(UsbDoubleProtocolTest, ScreenAnswersAreTheDisplayPicture) {
    for (const auto& [command, width, height] :
         {std::tuple{":DISP:DATA?", 800, 480}, {":HCOP:DATA?", 37, 21}}) {
        // The 800 x 480 pass sets no size, so it tests the default of the double.
        if (width != 800) {
            Api().usbdouble_set_screen(0, command, width, height);
        }
        const QByteArray bitmap = ModuleScreenPicture::DisplayBitmap(width, height);
        const QByteArray digits = QByteArray::number(bitmap.size());
        // For 37 x 21 the bitmap has 54 + 21 * 112 = 2406 bytes and the block starts with
        // "#42406".
        const QByteArray expected =
            "#" + QByteArray::number(digits.size()) + digits + bitmap + "\n";
        QByteArray answer(expected.size() + 16, '\0');
        EXPECT_EQ(
            Api().usbdouble_answer(0, command, answer.data(), static_cast<int>(answer.size())),
            expected.size());
        EXPECT_EQ(answer.left(expected.size()), expected) << command;
    }
}

TEST_F(UsbDoubleProtocolTest, ReadLimitSendsTheRestOfATransferAsRawPackets) {
    // The whole transfer is 12 + 33 + 3 = 48 bytes, which the limit cuts into reads of 20, 20 and
    // 8. The header comes with the first read alone.
    Api().usbdouble_set_read_limit(0, 20);
    Command("*IDN?");
    Request(2);
    const QByteArray first = In();
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(qFromLittleEndian<qint32>(first.constData() + 4), 33);
    const QByteArray second = In();
    const QByteArray third = In();
    EXPECT_EQ(first.mid(12) + second + third.left(5), "ZELVO,ZDS2102X,ZD2X000001,1.04.2\n");
    EXPECT_EQ(third.size(), 8); // 5 data bytes and 3 alignment bytes
}

TEST_F(UsbDoubleProtocolTest, AnswerFaults) {
    struct Case {
        int piFault;
        int piValue;
        const char* psExpected; // hex of the first IN read; "" for a zero-length packet
    };
    // The zero-length case must stay last: the read after the loop takes the transfer that this
    // case leaves waiting.
    const Case cases[] = {
        {USBDOUBLE_FAULT_RAW_ANSWER, 0, "4f 4b 0a"},
        {USBDOUBLE_FAULT_TRANSFER_SIZE, 2000000, "02 02 fd 00 80 84 1e 00 01 00 00 00 4f 4b 0a 00"},
        {USBDOUBLE_FAULT_ZERO_LENGTH_IN, 0, ""},
    };
    for (const Case& c : cases) {
        Api().usbdouble_reset();
        // The reset is followed by a new open, so every case works on a fresh handle.
        pHandle = OpenClaimed(0, 0);
        Api().usbdouble_set_answer(0, "Q?", "OK\n", 3);
        Api().usbdouble_set_fault(c.piFault, c.piValue, 0, 1);
        Command("Q?");
        Request(2);
        const QByteArray in = In();
        // The zero-length packet is a successful read of 0 bytes, unlike a time-out, which also
        // moves nothing but fails.
        EXPECT_TRUE(pfInOk) << c.piFault;
        EXPECT_EQ(in, TestSupport::Hex(c.psExpected)) << c.piFault;
    }
    // After the zero-length packet the transfer is still there.
    EXPECT_EQ(In().size(), 16);
}

TEST_F(UsbDoubleProtocolTest, ShortWriteDropsTheCommandAndClaimIsNeeded) {
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_SHORT_OUT, 8, 0, 1);
    QByteArray message = Message(1, 1, "*IDN?\n", 6);
    qint32 transferred = 0;
    ASSERT_TRUE(BulkTransfer(pHandle, 0x02, message, transferred, 1000, psError));
    // The transfer reports success although 8 of the 20 bytes went out, less than a header, so a
    // caller has to compare the count.
    EXPECT_EQ(transferred, 8);
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "");

    QString error;
    ASSERT_TRUE(ReleaseInterface(pHandle, 0, error));
    EXPECT_FALSE(BulkTransfer(pHandle, 0x02, message, transferred, 1000, error));
    EXPECT_EQ(error, "(-5) LIBUSB_ERROR_NOT_FOUND - Entity not found");
}

TEST_F(UsbDoubleProtocolTest, ClearingTheRecordsKeepsTheOpenHandle) {
    Command("*IDN?");
    Api().usbdouble_clear_calls();
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_EQ(Api().usbdouble_out_message(0, nullptr, 0), -1);
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "");
    Request(2); // the answer of the command before is still due, on the same handle
    EXPECT_EQ(In().mid(12, 5), "ZELVO");
    // The request and the read after the clearing.
    EXPECT_EQ(Calls().size(), 2);
}

TEST_F(UsbDoubleProtocolTest, CompositeDeviceServesItsUSBTMCInterface) {
    const int index = Api().usbdouble_add_composite();
    void* handle = OpenClaimed(index, 1);
    QByteArray message = Message(1, 1, "*IDN?\n", 6);
    qint32 transferred = 0;
    QString error;
    ASSERT_TRUE(BulkTransfer(handle, 0x02, message, transferred, 1000, error));
    QByteArray capabilities(24, '\0');
    // A class request to an interface names it in the index argument. Interface 0 refuses the
    // USBTMC capabilities request; interface 1 answers it with 24 bytes.
    EXPECT_FALSE(ControlTransfer(handle, 0xA1, 7, 0, 0, capabilities, 1000, transferred, error));
    ASSERT_TRUE(ControlTransfer(handle, 0xA1, 7, 0, 1, capabilities, 1000, transferred, error));
    EXPECT_EQ(transferred, 24);
    EXPECT_TRUE(QString::fromUtf8(Api().usbdouble_commands()).startsWith("1 *IDN?"));
}

} // namespace
