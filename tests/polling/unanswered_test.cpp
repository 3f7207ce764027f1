// How long the line has gone unanswered: from the first byte of the oldest request that failed
// since the last answer. Exceptions are answers; bytes outside an exchange are neither.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "polling/line_log.hpp"

using quarn::polling::LineLog;
using quarn::protocol::ExchangeOutcome;
using quarn::protocol::ExchangeRecord;

namespace {

TEST(Unanswered, CountsFromTheOldestRequestThatFailedSinceTheLastAnswer) {
    struct Step {
        ExchangeOutcome outcome;
        std::int64_t firstByte; // µs
        bool request;           // a request went out (else: bytes between exchanges)
        std::int64_t since;     // unansweredSince after it
    };
    const Step steps[] = {
        {ExchangeOutcome::Answered, 1000, true, -1},
        {ExchangeOutcome::NoAnswer, 2000, true, 2000},
        {ExchangeOutcome::BadCrc, 3000, true, 2000}, // the oldest stays
        {ExchangeOutcome::StrayBytes, 3500, false, 2000},
        {ExchangeOutcome::LateAnswer, 3600, false, 2000}, // too late is no answer
        {ExchangeOutcome::Exception, 4000, true, -1},     // a refusal is an answer
        {ExchangeOutcome::WrongAddress, 5000, true, 5000},
        {ExchangeOutcome::SentAgain, 5500, true, 5000},
        {ExchangeOutcome::AnswerGap, 5800, true, 5000},
        {ExchangeOutcome::Answered, 6000, true, -1},
        {ExchangeOutcome::StrayBytes, 6500, false, -1}, // bytes alone start no silence
        {ExchangeOutcome::AnswerDoesNotFit, 7000, true, 7000},
        {ExchangeOutcome::BadLayout, 7100, true, 7000},
        {ExchangeOutcome::WrongFunction, 7200, true, 7000},
        {ExchangeOutcome::PortFailure, 7500, true, 7000},
    };
    const auto line = std::make_unique<LineLog>();
    EXPECT_EQ(line->unansweredSince, -1);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        ExchangeRecord record;
        record.outcome = s.outcome;
        record.firstByte = s.firstByte;
        record.requestLength = s.request ? 8 : 0;
        record.answerLength = s.request ? 0 : 5;
        line->recorded(record);
        EXPECT_EQ(line->unansweredSince, s.since) << "step " << i;
    }
    line->clear();
    EXPECT_EQ(line->unansweredSince, 7000) << "clearing the rows leaves the line as silent";
}

} // namespace
