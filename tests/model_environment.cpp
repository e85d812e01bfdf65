// Before any test: the tests' PC models know what copies of the program read of each other, as the tools' do.
#include <gtest/gtest.h>
#include "tools/lib/modelrun.h"

namespace {

class ModelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { shareProgramData(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ModelEnvironment);

}  // namespace
