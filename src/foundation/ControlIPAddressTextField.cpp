// A text field for a dotted IPv4 address.
#include "foundation/ControlIPAddressTextField.h"

#include "foundation/ModuleString.h"

// Supplies the two rules that the base class applies to the trimmed text at each change: a text
// failing CheckChars is replaced by the last accepted one, a text failing only CheckValid stays
// but makes Valid false.
ControlIPAddressTextField::ControlIPAddressTextField(QWidget* parent)
    : ControlValidatedTextField(parent) {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ControlIPAddressTextField::~ControlIPAddressTextField() {
    pcInstanceCounter--;
}

bool ControlIPAddressTextField::CheckChars(const QString& text) const {
    return ModuleString::CheckIPAddressChars(text);
}

bool ControlIPAddressTextField::CheckValid(const QString& text) const {
    return ModuleString::CheckIPAddressValid(text);
}
