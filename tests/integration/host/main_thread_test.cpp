// The host's GLib objects belong to the main thread: a test build stops with the object's type
// when one is taken, used or released on another.
#include <glib-object.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "gtk/gobject_ref.hpp"
#include "gtk/main_thread.hpp"

namespace {

using vh::host::gtk::GRef;

GRef<GObject> new_object() {
  // adopt takes over the reference g_object_new returns, with none added.
  return GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
}

template <typename Work>
void on_another_thread(Work work) {
  // join makes the work finish before returning, so locals it captures by reference stay valid.
  std::thread(std::move(work)).join();
}

TEST(MainThread, TheProgramsFirstThreadIsTheMainOne) {
  EXPECT_TRUE(vh::host::gtk::on_program_main_thread());
  bool elsewhere = true;
  on_another_thread([&] { elsewhere = vh::host::gtk::on_program_main_thread(); });
  EXPECT_FALSE(elsewhere);
}

TEST(MainThread, ObjectsMadeUsedAndReleasedOnTheMainThreadPass) {
  GRef<GObject> object = new_object();
  GRef<GObject> shared = GRef<GObject>::share(object.get());
  object.reset();
  // A count of 1 after reset shows that share added a reference and reset dropped exactly one.
  // Otherwise the object would already be freed.
  EXPECT_EQ(G_OBJECT(shared.get())->ref_count, 1u);
}

#ifdef VH_TEST_BUILD

class MainThreadDeath : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the binary for each death statement, so the child does not fork
  // with other threads running.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainThreadDeath, ReleasedOnAnotherThreadStopsWithTheObjectsType) {
  // The object is made on the main thread, so only its release happens elsewhere.
  EXPECT_DEATH(
      {
        GRef<GObject> object = new_object();
        on_another_thread([&] { object.reset(); });
      },
      "GObject released off the main thread");
}

TEST_F(MainThreadDeath, UsedOnAnotherThreadStopsWithTheObjectsType) {
  EXPECT_DEATH(
      {
        GRef<GObject> object = new_object();
        on_another_thread([&] { (void)object.get(); });
      },
      "GObject used off the main thread");
}

TEST_F(MainThreadDeath, TakenOnAnotherThreadStopsWithTheObjectsType) {
  EXPECT_DEATH(on_another_thread([] { (void)new_object(); }), "GObject taken off the main thread");
}

TEST_F(MainThreadDeath, AGivenKindIsNamed) {
  EXPECT_DEATH(on_another_thread([] {
                 vh::host::gtk::require_main_thread("WebKitScriptMessageReply", "released");
               }),
               "WebKitScriptMessageReply released off the main thread");
}

#else

TEST(MainThreadDeath, OnlyTestBuildsCheck) {
  GRef<GObject> object = new_object();
  on_another_thread([&] { object.reset(); });
  // Without the test build nothing stops the program, and reset from the other thread leaves the
  // GRef empty.
  EXPECT_FALSE(object);
}

#endif

}  // namespace
