#pragma once

#include "support/NetSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A test that runs on its own thread inside a fresh simulated ICMP network
// (tools/netsim); everything the test body starts (worker threads, the
// reference service) is inside it too. Skipped, with the reason, where no
// network namespace can be made.
class SimulatedNetworkTest : public ::testing::Test {
  protected:
    // The test nodes, as netsim takes them ("198.18.0.1=30").
    virtual std::vector<std::string> Nodes() const = 0;

    void SetUp() override {
        std::string why = testsupport::NetSim::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "needs the simulated ICMP network: " << why;
        network_ = std::make_unique<testsupport::NetSim>(Nodes());
        ASSERT_TRUE(network_->running()) << network_->error();
        inside_ = std::make_unique<testsupport::NetSim::Inside>(*network_);
        ASSERT_TRUE(inside_->entered()) << "cannot enter the namespace " << network_->name();
    }

    void TearDown() override {
        inside_.reset();
        network_.reset();
    }

    testsupport::NetSim& network() { return *network_; }

    // The echo requests the node `address` received, in order of arrival.
    std::vector<std::string> RequestsTo(const std::string& address) const {
        std::vector<std::string> out;
        for (const std::string& line : network_->Requests())
            if (line.rfind("request " + address + " ", 0) == 0)
                out.push_back(line);
        return out;
    }

    // The field "key=value" of a netsim request line: its value.
    static std::string Field(const std::string& line, const std::string& key) {
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (word.rfind(key + "=", 0) == 0)
                return word.substr(key.size() + 1);
        return {};
    }

  private:
    std::unique_ptr<testsupport::NetSim> network_;
    std::unique_ptr<testsupport::NetSim::Inside> inside_;
};
