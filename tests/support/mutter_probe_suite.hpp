#pragma once
// A headless mutter with the GTK probe window, started once for the tests of a suite (each start takes
// seconds). A suite derives as `class S : public MutterProbeSuite<S>` and declares a public
// `static MutterProbeSetup setup()`: the monitors and the probe it wants.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gnome_desktop.hpp"
#include "gtk_probe.hpp"

namespace velto::testing {

struct MutterProbeSetup {
    std::vector<std::string> monitors{"1280x800"};
    ProbeOptions probe{};
    // The probe's "ready …" line when it is full screen where the suite wants it; empty: on the first
    // monitor, checked by the probe itself.
    std::string ready_line{};
};

template <typename Suite>
class MutterProbeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const MutterProbeSetup wanted = Suite::setup();
        mutter_ = std::make_unique<HeadlessMutter>(VELTO_TEST_SOURCE_DIR, wanted.monitors);
        if (!mutter_->ready()) return;
        probe_ = std::make_unique<GtkProbe>(VELTO_GTK_PROBE, std::vector<std::string>{}, wanted.probe);
        probe_ready_ = wanted.ready_line.empty()
                           ? probe_->wait_ready()
                           : probe_->next("ready ", std::chrono::seconds(10)) == wanted.ready_line;
    }
    static void TearDownTestSuite() {
        probe_.reset();
        mutter_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(mutter_->ready()) << mutter_->log();
        ASSERT_TRUE(probe_ready_) << "the probe window did not get full screen and focused where it should";
        probe_->skip_all();
    }

    static inline std::unique_ptr<HeadlessMutter> mutter_;
    static inline std::unique_ptr<GtkProbe> probe_;
    static inline bool probe_ready_ = false;
};

}  // namespace velto::testing
