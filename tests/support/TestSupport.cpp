// Helpers shared by every test program: printing Qt types and temporary folders.
#include "TestSupport.h"

#include <QDir>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace with the Qt types; inside TestSupport they would not be found.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The size is the full one, but at most 64 bytes follow in hex: 100 bytes print "100 bytes: ", 64
// pairs and " ...".
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << bytes.size() << " bytes: " << bytes.left(64).toHex(' ').toStdString()
        << (bytes.size() > 64 ? " ..." : "");
}

void PrintTo(const QRect& rect, std::ostream* os) {
    *os << '(' << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height()
        << ')';
}

void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << " x " << size.height();
}

namespace TestSupport {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

std::shared_ptr<QByteArray> Buf(const QByteArray& bytes) {
    return std::make_shared<QByteArray>(bytes);
}

QByteArray Word(quint32 value) {
    QByteArray bytes(4, '\0');
    // Writes four raw bytes, so the buffer must already have that size; value 1 gives 00 00 00 01.
    qToBigEndian(value, bytes.data());
    return bytes;
}

qint32 ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the kernel pick a free one; getsockname then reads back
    // which.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

QString DataHome() {
    return QDir::fromNativeSeparators(qEnvironmentVariable("XDG_DATA_HOME"));
}

} // namespace TestSupport
