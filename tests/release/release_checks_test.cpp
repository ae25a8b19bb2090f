#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/embedded/asset_table.hpp"
#include "asset_pack_info.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> test_hosts() {
  std::vector<std::string> hosts;
  std::stringstream list(VH_TEST_HOSTS);
  for (std::string host; std::getline(list, host, ',');) hosts.push_back(host);
  return hosts;
}

// The settings compiled into the program are plain strings in its file.
TEST(ReleaseBuild, ProgramNamesNoTestHost) {
  std::ifstream in(VH_PROGRAM_FILE, std::ios::binary);
  ASSERT_TRUE(in) << VH_PROGRAM_FILE;
  const std::string program(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(program.size(), 0u);
  for (const auto& host : test_hosts()) {
    EXPECT_EQ(program.find(host), std::string::npos) << VH_PROGRAM_FILE << " names " << host;
  }
}

// The page is stored compressed, so it is read back file by file: a page built for the test
// hosts and packed into this build would name them only there.
TEST(ReleaseBuild, PackedPageNamesNoTestHost) {
  const AssetTable table(embedded_asset_table());
  ASSERT_GT(table.size(), 0u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto path = table.entry(i).path;
    const auto bytes = table.get(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    for (const auto& host : test_hosts()) {
      EXPECT_EQ(bytes->find(host), std::string::npos) << path << " names " << host;
    }
  }
}

// Not a placeholder and not another build tree's page.
TEST(ReleaseBuild, PackedPageIsThisBuildTreesOwn) {
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(asset_pack_info::kSourceRoot, VH_PAGE_DIR, error))
      << "packed " << asset_pack_info::kSourceRoot << ", this build's page is " << VH_PAGE_DIR;
}

}  // namespace
}  // namespace vh
