// A text field for a port number within PortMin..PortMax.
#include "foundation/ControlIPPortTextField.h"

#include "foundation/ModuleString.h"

// Checks the field's text against the port rules of ModuleString, with the bounds read afresh at
// each check.
ControlIPPortTextField::ControlIPPortTextField(QWidget* parent)
    : ControlValidatedTextField(parent) {
    // The live count falls again in the destructor, but the maximum does not, so IDs of destroyed
    // fields are not handed out again.
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ControlIPPortTextField::~ControlIPPortTextField() {
    pcInstanceCounter--;
}

bool ControlIPPortTextField::CheckChars(const QString& text) const {
    return ModuleString::CheckIPPortChars(text);
}

bool ControlIPPortTextField::CheckValid(const QString& text) const {
    return ModuleString::CheckIPPortValid(text, PortMin, PortMax);
}
