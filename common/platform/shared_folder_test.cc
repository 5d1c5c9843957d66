#include "common/platform/shared_folder.h"
#include <gtest/gtest.h>
