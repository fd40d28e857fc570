#include "sample_dat.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

#include "convert/slacked_line.h"

namespace bench {

namespace {

constexpr std::array<int, 12> daysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<std::string_view, 6> addresses = {
    "1398 W OAK DR GEORGETOWN TX 78626", "9797 MEADOWBROOK ST SALEM OR 97301",
    "2867 HIGHLAND CT BRISTOL CT 06010", "8344 E PARK WAY CLINTON IA 52732",
    "4836 N MAPLE AVE MADISON WI 53703", "1788 N SUNSET BLVD GREENVILLE SC 29601"};
constexpr std::array<std::string_view, 4> otherTags = {"EV", "EV", "HD", "CM"};

// Raw engine output only, so the image is the same with every standard library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  // 0 .. n - 1
  std::uint64_t below(std::uint64_t n) { return engine_() % n; }
  bool chance(unsigned percentTimesTen) { return below(1000) < percentTimesTen; }

 private:
  std::mt19937_64 engine_;
};

void appendNumber(std::string& out, std::uint64_t value, int width) {
  char digits[24];
  int n =
      std::snprintf(digits, sizeof digits, "%0*llu", width, static_cast<unsigned long long>(value));
  out.append(digits, static_cast<std::size_t>(n));
}

// Spaces before or after a field, as fixed-width exports leave them.
void appendPadded(std::string& out, std::string_view text, Dice& dice) {
  std::uint64_t roll = dice.below(100);
  if (roll < 12) out.append(1 + dice.below(3), ' ');
  out.append(text);
  if (roll >= 12 && roll < 24) out.append(1 + dice.below(4), ' ');
}

std::string timestamp(Dice& dice) {
  std::uint64_t year = 2019 + dice.below(7);
  std::uint64_t month = 1 + dice.below(12);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  int days = month == 2 && leap ? 29 : daysInMonth[month - 1];
  std::string text;
  appendNumber(text, month, 2);
  text += '-';
  appendNumber(text, 1 + dice.below(static_cast<std::uint64_t>(days)), 2);
  text += '-';
  appendNumber(text, year, 4);
  text.append(dice.chance(60) ? 2 + dice.below(3) : 1, ' ');
  std::uint64_t hour = dice.below(24);
  appendNumber(text, hour, hour < 10 && dice.chance(400) ? 1 : 2);
  text += ':';
  appendNumber(text, dice.below(60), 2);
  text += ':';
  appendNumber(text, dice.below(60), 2);
  if (dice.chance(50)) {
    text += '.';
    appendNumber(text, dice.below(1000), 3);
  }
  return text;
}

std::string serialNumber(Dice& dice) {
  std::string text;
  std::uint64_t roll = dice.below(1000);
  if (roll == 0) {
    text = "K12,";
    appendNumber(text, dice.below(1000000), 6);
  } else if (roll == 1) {
    text = "AMR\"";
    appendNumber(text, dice.below(10000000), 7);
    text += '"';
  } else {
    text = "AMR";
    appendNumber(text, dice.below(100000000), 8);
  }
  return text;
}

void appendRecord(std::string& out, std::uint64_t sequence, Dice& dice) {
  std::size_t lineStart = out.size();
  std::size_t fieldCount = 12 + dice.below(5);
  std::size_t target = 110 + dice.below(51);
  out += "RD|";
  appendNumber(out, sequence, 9);
  out += "|ACCT-";
  appendNumber(out, dice.below(100000000), 8);
  out += '|';
  std::size_t addressAt = out.size();
  out += "|KWH|";
  appendPadded(out, timestamp(dice), dice);
  out += "|A|0";
  appendNumber(out, 1 + dice.below(8), 1);
  out += '|';
  appendPadded(out, serialNumber(dice), dice);
  out += "|RT";
  appendNumber(out, dice.below(10000), 4);
  out += "|5|";
  std::string value;
  appendNumber(value, dice.below(100000), 1);
  value += '.';
  appendNumber(value, dice.below(100), 2);
  appendPadded(out, value, dice);
  constexpr std::array<std::string_view, 4> tail = {"|25.325", "|N", "|HH5323", "|GATE LOCKED"};
  for (std::size_t field = 13; field <= fieldCount; ++field) out += tail[field - 13];
  // The premise address fills the line up to its target length.
  std::size_t length = out.size() - lineStart;
  if (length < target) {
    std::string address(addresses[dice.below(addresses.size())]);
    address.resize(target - length, ' ');
    out.insert(addressAt, address);
  }
  out += "\r\n";
}

}  // namespace

std::string sampleDatImage(std::size_t bytes) {
  Dice dice(20240315);
  std::string image = "HDR|FBF|02.10|NORTHERN PLAINS ELECTRIC COOP|20240301|000001|AMR EXPORT\r\n";
  image.reserve(bytes + 256);
  std::uint64_t sequence = 0;
  while (image.size() < bytes) {
    if (dice.chance(80)) {
      image += otherTags[dice.below(otherTags.size())];
      image += "|000000001|ACCT-83119951|506|01-19-2021 07:04:36|POWER OUTAGE|";
      appendNumber(image, dice.below(1000000), 6);
      image += "\r\n";
    } else {
      appendRecord(image, ++sequence, dice);
    }
  }
  image += "TRL|";
  appendNumber(image, sequence, 9);
  image += "|END OF FILE\r\n";
  return image;
}

std::vector<std::string_view> linesOf(std::string_view image) {
  std::vector<std::string_view> lines;
  while (!image.empty()) {
    std::size_t lf = image.find('\n');
    std::string_view line = image.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    image.remove_prefix(lf == std::string_view::npos ? image.size() : lf + 1);
  }
  return lines;
}

std::vector<convert::SlackedLine> linesOf(convert::SlackedLine image) {
  std::vector<convert::SlackedLine> lines;
  for (std::string_view line : linesOf(image.text())) {
    lines.push_back(image.part(line.data(), line.data() + line.size()));
  }
  return lines;
}

}  // namespace bench
