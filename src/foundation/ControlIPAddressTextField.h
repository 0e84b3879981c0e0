// A text field for a dotted IPv4 address.
#pragma once

#include "foundation/ControlValidatedTextField.h"

#include <atomic>

// Plugs the address rules into the base field; AcceptsDot returning true lets a typed dot through
// the key filter and makes a typed comma add a dot at the end of the text, wherever the caret is.
class ControlIPAddressTextField : public ControlValidatedTextField {
    Q_OBJECT

public:
    explicit ControlIPAddressTextField(QWidget* parent = nullptr);
    ~ControlIPAddressTextField() override;

protected:
    bool CheckChars(const QString& text) const override;
    bool CheckValid(const QString& text) const override;
    bool AcceptsDot() const override { return true; }

private:
    void InstanceCounterDebugOut() {}

    qint32 piInstanceID = 0;
    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
};
