#include "convert/meter_read_row_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/csv_layout.h"
#include "convert/csv_quoting.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/slacked_line.h"
#include "fake_streams.h"
#include "output_buffer_probe.h"
#include "slacked_copy.h"

namespace {

using convert::OutputBuffer;

// The fields of a record, each with slack after it as a line gives it; the
// slack holds commas, so a value whose test for quotes looked past its end
// would be taken for one that needs them.
class Fields {
 public:
  Fields(std::string_view serial, std::string_view timestamp, std::string_view value)
      : serial_(serial, ','), timestamp_(timestamp, ','), value_(value, ',') {}

  [[nodiscard]] convert::MeterReadFields get() const {
    convert::MeterReadFields fields;
    fields.meterSerialNumber = serial_.line();
    fields.readTimestamp = timestamp_.line();
    fields.readValue = value_.line();
    fields.fieldCount = convert::kReadValueField;
    return fields;
  }

 private:
  test_support::SlackedCopy serial_;
  test_support::SlackedCopy timestamp_;
  test_support::SlackedCopy value_;
};

// Rows of every mix of the values below, so that lines end at every place
// near the end of the buffer, written by the writer where it takes them and
// the general way (timestamp text, then the encoder) where it does not:
// the file must get what the general way alone gives it, piece for piece,
// also when a write fails or takes only part of the bytes. A row the writer
// leaves to the general way is one that needs quotes or one of a few hundred
// bytes or more, and it leaves the buffer as it was.
TEST(MeterReadRowWriterTest, WritesWhatTheGeneralWayWrites) {
  using Outcome = convert::MeterReadRowWriter::Outcome;
  const std::vector<std::string> serials = {"K12-345",
                                            "AMR87666288",
                                            "",
                                            "K12,345",
                                            "AMR\"7\"",
                                            " lead",
                                            "\\.",
                                            "x\xC3\xA9",
                                            "abc",
                                            "0123456789ABCDEFG",
                                            std::string(40, 'S'),
                                            "\t1",
                                            "\xFF\xFE",
                                            "a\nb",
                                            "\xE2\x80\xA8"
                                            "a",
                                            std::string(300, 'S')};
  const std::vector<std::string> timestamps = {
      "03-15-2024 07:08:09",   "03-15-2024  7:08:09", "12-31-2023 23:59:59", "02-29-2024 00:00:00",
      "02-29-2023 00:00:00",   "03-15-2024 24:08:09", "03-15-2024 07:60:09", "03-15-2024  07:08:09",
      "03-15-2024 07:08:09.5", "13-15-2024 07:08:09", "03-15-2024 7:08:09"};
  const std::vector<std::string> values = {"152.75", "0096659.700", "", "1,5", "7\r", "12"};

  for (std::int64_t offsetHours :
       {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1234567890123}}) {
    // Every file: one that takes all, one that fails from its fourth write
    // on, one that takes part of its second write.
    for (int file = 0; file < 3; ++file) {
      SCOPED_TRACE(testing::Message() << "offset " << offsetHours << ", file " << file);
      const convert::FixedOffsetZone zone = convert::buildZone(offsetHours);
      fakes::RecordingSink writerSink;
      fakes::RecordingSink generalSink;
      for (fakes::RecordingSink* sink : {&writerSink, &generalSink}) {
        if (file == 1) sink->failFrom(3, "write R1.csv: No space left on device");
        if (file == 2) {
          sink->script({OutputBuffer::kCapacity, std::nullopt});
          sink->script({1000, std::nullopt});
        }
      }
      OutputBuffer writerBuffer(writerSink);
      OutputBuffer generalBuffer(generalSink);
      convert::CsvEncoder writerEncoder(writerBuffer);
      convert::CsvEncoder generalEncoder(generalBuffer);
      convert::MeterReadRowWriter writer(writerBuffer, zone);
      std::size_t taken = 0;
      for (std::size_t i = 0; i < 2400; ++i) {
        const std::string& serial = serials[i % serials.size()];
        const std::string& timestamp = timestamps[i / 3 % timestamps.size()];
        const std::string& value = values[i / 7 % values.size()];
        const std::optional<convert::TimestampText> text =
            convert::convertReadTimestamp(timestamp, zone);
        const std::string before(pending(writerBuffer));
        const std::size_t writesBefore = writerSink.writeSizes.size();
        const Outcome outcome = writer.writeUsual(Fields(serial, timestamp, value).get());
        if (!text) {
          EXPECT_EQ(outcome, Outcome::notUsual) << timestamp;
          continue;  // the general way would write the clock's time
        }
        const convert::MeterReadRow row = convert::meterReadRow({serial, text->view(), value});
        const std::optional<util::Error> generalFailure = generalEncoder.writeRecord(row);
        if (outcome == Outcome::notUsual) {
          const bool longRow = serial.size() >= 300;
          EXPECT_TRUE(convert::needsQuotes(serial) || convert::needsQuotes(value) || longRow)
              << "row " << i;
          ASSERT_EQ(pending(writerBuffer), before);
          ASSERT_EQ(writerSink.writeSizes.size(), writesBefore);
          const std::optional<util::Error> failure = writerEncoder.writeRecord(row);
          ASSERT_EQ(failure.has_value(), generalFailure.has_value()) << "row " << i;
        } else {
          ++taken;
          ASSERT_EQ(outcome == Outcome::failed, generalFailure.has_value()) << "row " << i;
        }
        if (generalFailure) {
          EXPECT_EQ(writerBuffer.keptFailure()->text, generalFailure->text);
          break;
        }
      }
      writerEncoder.flush();
      generalEncoder.flush();
      EXPECT_GT(taken, file == 0 ? 500u : 20u);
      EXPECT_EQ(writerSink.written, generalSink.written);
      EXPECT_EQ(writerSink.writeSizes, generalSink.writeSizes);
      EXPECT_EQ(pending(writerBuffer), pending(generalBuffer));
      EXPECT_EQ(writerBuffer.keptFailure().has_value(), file != 0);
    }
  }
}

// A buffer that has failed takes nothing more, from the writer either.
TEST(MeterReadRowWriterTest, WritesNothingAfterAFailure) {
  using Outcome = convert::MeterReadRowWriter::Outcome;
  fakes::RecordingSink sink;
  sink.failFrom(0, "write R1.csv: No space left on device");
  OutputBuffer buffer(sink);
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  convert::MeterReadRowWriter writer(buffer, zone);
  ASSERT_EQ(writer.writeUsual(Fields("K1", "03-15-2024 07:08:09", "1.5").get()), Outcome::written);
  ASSERT_TRUE(buffer.flush());
  EXPECT_EQ(writer.writeUsual(Fields("K1", "03-15-2024 07:08:09", "1.5").get()), Outcome::failed);
  EXPECT_EQ(pending(buffer), ",K1,,2024-03-15T07:08:09-05:00,1.0,1.5,0,0,0,\r\n");
}

}  // namespace
