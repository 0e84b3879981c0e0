// The one lookup of window texts and resource settings, given to the foundation at start-up.
#pragma once

#include <QString>

#include <functional>

namespace ModuleLanguage {

// Reads a value of the resource INI: section, key, default. Installed by the configuration.
using ResourceLookup =
    std::function<QString(const QString& section, const QString& key, const QString& defaultValue)>;

// Installs the lookup; an empty one makes every lookup give its default.
void SetResourceLookup(ResourceLookup lookup);

// A value of the resource INI, or defaultValue while no lookup is installed.
QString ResourceValue(const QString& section, const QString& key, const QString& defaultValue);

// The section of a window's texts in the current language: code + "_" + the window's class name.
QString Section(const QString& windowClass);

// The text of key in the current language's section of windowClass, with the German default.
QString Text(const QString& windowClass, const QString& key, const QString& germanDefault);

} // namespace ModuleLanguage
