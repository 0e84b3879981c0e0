// The application shell's part of ModuleApp; the values that lower floors read live there.
#pragma once

#include "config/ModuleAppConfig.h"
#include "foundation/ModuleApp.h"
