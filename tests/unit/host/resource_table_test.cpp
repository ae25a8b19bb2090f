/*
 * Tests ResourceTable, which hands out an id for each shared object added. get<T> returns the
 * object only when T is the type it was added as, and otherwise returns null. So an id from one
 * object cannot be read as another type, and an id added as a base cannot be read as a derived
 * type. close removes an entry whatever its type and reports true only the first time.
 */
#include "host/resource_table.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vh::host {
namespace {

// Two unrelated payload types that give the test distinct types to store.
struct Request {
  std::string url;
};
struct Response {
  int status = 0;
};

// A number the page sends to one plug-in must never reach another plug-in's object as its own.
TEST(ResourceTable, FindsAnEntryOnlyUnderTheTypeItWasAddedAs) {
  ResourceTable table;
  const auto request = table.add(std::make_shared<Request>(Request{"https://example.test/"}));
  const auto response = table.add(std::make_shared<Response>(Response{200}));
  ASSERT_NE(request, response);

  ASSERT_NE(table.get<Request>(request), nullptr);
  EXPECT_EQ(table.get<Request>(request)->url, "https://example.test/");
  EXPECT_EQ(table.get<Response>(response)->status, 200);
  // Each id is valid, but asked for under the other type it gives null. An id never handed out
  // (999) gives null as well.
  EXPECT_EQ(table.get<Response>(request), nullptr);
  EXPECT_EQ(table.get<Request>(response), nullptr);
  EXPECT_EQ(table.get<Request>(999), nullptr);
}

TEST(ResourceTable, AnEntryAddedAsItsBaseIsFoundOnlyAsTheBase) {
  struct Base {
    virtual ~Base() = default;
  };
  struct Derived : Base {
    int id = 7;
  };
  ResourceTable table;
  // The entry is stored as Base, the static type of the pointer passed in, even though the object
  // is a Derived.
  const auto rid = table.add(std::shared_ptr<Base>(std::make_shared<Derived>()));
  EXPECT_EQ(table.get<Derived>(rid), nullptr);
  ASSERT_NE(table.get<Base>(rid), nullptr);
  // The object itself is still a Derived; only the lookup type had to match.
  EXPECT_EQ(std::dynamic_pointer_cast<Derived>(table.get<Base>(rid))->id, 7);
}

TEST(ResourceTable, CloseRemovesWhateverTheTypeAndOnlyOnce) {
  ResourceTable table;
  const auto rid = table.add(std::make_shared<Response>());
  EXPECT_TRUE(table.close(rid));
  // A second close of the same id finds nothing and returns false.
  EXPECT_FALSE(table.close(rid));
  EXPECT_EQ(table.get<Response>(rid), nullptr);
}

}  // namespace
}  // namespace vh::host
