// The one lookup of window texts and resource settings, given to the foundation at start-up.
#include "foundation/ModuleLanguage.h"

#include "foundation/ModuleApp.h"

#include <utility>

namespace {

// Set at start-up before any worker runs, and by tests.
ModuleLanguage::ResourceLookup gLookup;

} // namespace

namespace ModuleLanguage {

void SetResourceLookup(ResourceLookup lookup) {
    gLookup = std::move(lookup);
}

QString ResourceValue(const QString& section, const QString& key, const QString& defaultValue) {
    return gLookup ? gLookup(section, key, defaultValue) : defaultValue;
}

QString Section(const QString& windowClass) {
    return ModuleApp::psUserLanguage + QLatin1Char('_') + windowClass;
}

QString Text(const QString& windowClass, const QString& key, const QString& germanDefault) {
    return ResourceValue(Section(windowClass), key, germanDefault);
}

} // namespace ModuleLanguage
