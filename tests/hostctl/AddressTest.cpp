//===- AddressTest.cpp - Parsing and printing of MAC and IP addresses -----===//
//
// A corpus of tricky inputs for the strict address parsers that every
// command shares: leading zeros, wrong group counts, "::" twice, IPv4 tails,
// prefix bounds, case and blanks.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Network/Address.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/IpAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace HostCtl::Network;

/// One input with whether it parses and, when it does, its canonical text.
struct Case {
  std::string text;      ///< Input.
  bool valid;            ///< Whether the parser accepts it.
  std::string canonical; ///< Printed form of an accepted input ("" = input itself).
};

// The MAC parser and the throwing constructor must agree on every input. Accepted text prints back
// in lower case with colons, so the dash form "0c-42-a1-5e-10-00" comes out as
// "0c:42:a1:5e:10:00". Dashes are accepted only when all five separators are dashes.
TEST(AddressTest, MacCorpus) {
  const std::vector<Case> cases = {
      {"00:50:56:01:02:03", true, ""},
      {"0C:42:A1:5E:10:00", true, "0c:42:a1:5e:10:00"},
      {"0c-42-a1-5e-10-00", true, "0c:42:a1:5e:10:00"},
      {"0c:42-a1:5e:10:00", false, ""}, // Mixed separators.
      {"0c:42:a1:5e:10", false, ""},    // Five groups.
      {"0c:42:a1:5e:10:00:01", false, ""},
      {"0:42:a1:5e:10:00", false, ""}, // One-digit group.
      {"0g:42:a1:5e:10:00", false, ""},
      {" 0c:42:a1:5e:10:00", false, ""},
      {"0c:42:a1:5e:10:00 ", false, ""},
      {"0c42.a15e.1000", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Zero-initialised buffer that MacAddress::Parse writes the six bytes into. Only the bool
    // result is checked here; the bytes themselves are not.
    std::array<uint8_t, 6> bytes{};
    EXPECT_EQ(c.valid, MacAddress::Parse(c.text, bytes)) << c.text;
    if (c.valid)
      EXPECT_EQ(c.canonical.empty() ? c.text : c.canonical, MacAddress(c.text).GetStringAddress());
    else
      EXPECT_THROW(MacAddress{c.text}, HostCtl::Lib::HostCtlException) << c.text;
  }
}

// IsValid is stricter than parsing. It rejects a first byte with its low (group) bit set, such as
// 01 or ff, and it rejects all zeros. 02, which has only the next bit set, passes.
TEST(AddressTest, MacValidityRequiresUnicastAndNotZero) {
  EXPECT_TRUE(MacAddress::IsValid("02:4f:53:00:00:01"));
  EXPECT_FALSE(MacAddress::IsValid("01:00:5e:00:00:01")); // Multicast.
  EXPECT_FALSE(MacAddress::IsValid("ff:ff:ff:ff:ff:ff")); // Broadcast.
  EXPECT_FALSE(MacAddress::IsValid("00:00:00:00:00:00"));
  // A default-constructed MAC is the unset one, distinct from any parsed value.
  EXPECT_TRUE(MacAddress().IsUnset());
}

// Strict dotted decimal only: four groups of 0 to 255 with no leading zero ("0" alone is fine),
// and no sign, hex, blanks, empty group, suffix or single-integer form. Every accepted input
// prints back exactly as written.
TEST(AddressTest, Ipv4Corpus) {
  const std::vector<Case> cases = {
      {"1.2.3.4", true, ""},     {"0.0.0.0", true, ""},     {"255.255.255.255", true, ""},
      {"01.2.3.4", false, ""}, // Leading zero.
      {"1.2.3.00", false, ""},   {"256.1.1.1", false, ""},  {"1.2.3", false, ""},
      {"1.2.3.4.5", false, ""},  {"1..3.4", false, ""},     {".1.2.3", false, ""},
      {"1.2.3.4.", false, ""},   {"+1.2.3.4", false, ""},   {"1.2.3.-4", false, ""},
      {"0x1.2.3.4", false, ""},  {"1.2.3.4/24", false, ""}, {" 1.2.3.4", false, ""},
      {"1.2.3.4 ", false, ""},   {"4294967295", false, ""}, {"99999999999.1.1.1", false, ""},
      {"", false, ""},           {"10.0.100.0", true, ""},  {"1.2.3.256", false, ""},
      {"1.2.3.0255", false, ""}, {"1.2.3.4..", false, ""},  {"1.2.3.", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, Ipv4Address::IsValidAddress(c.text)) << c.text;
    if (c.valid) {
      // Construction is only exercised on valid text, because this loop does not check how the
      // constructor treats rejected IPv4 input.
      EXPECT_EQ(c.text, Ipv4Address(c.text).GetStringAddress());
    }
  }
}

TEST(AddressTest, Ipv4Netmasks) {
  EXPECT_TRUE(Ipv4Address("255.255.255.0").IsNetmask());
  EXPECT_TRUE(Ipv4Address("0.0.0.0").IsNetmask());
  EXPECT_TRUE(Ipv4Address("255.255.255.255").IsNetmask());
  EXPECT_FALSE(Ipv4Address("255.0.255.0").IsNetmask());
  EXPECT_FALSE(Ipv4Address("0.0.0.255").IsNetmask());
  EXPECT_EQ(20, Ipv4Address("255.255.240.0").PrefixLength());
  EXPECT_EQ("255.255.240.0", Ipv4Address::FromPrefixLength(20).GetStringAddress());
  EXPECT_EQ("0.0.0.0", Ipv4Address::FromPrefixLength(0).GetStringAddress());
  EXPECT_EQ("255.255.255.255", Ipv4Address::FromPrefixLength(32).GetStringAddress());
}

// A network needs both an address and a suffix. The suffix is either a decimal length from 0 to 32
// with no leading zero or sign, or a dotted mask that passes IsNetmask.
TEST(AddressTest, Ipv4Networks) {
  EXPECT_TRUE(Ipv4Network::IsValidNetwork("10.0.0.0/8"));
  EXPECT_TRUE(Ipv4Network::IsValidNetwork("10.0.0.0/255.0.0.0"));
  EXPECT_TRUE(Ipv4Network::IsValidNetwork("0.0.0.0/0"));
  EXPECT_TRUE(Ipv4Network::IsValidNetwork("10.1.2.3/32"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/33"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/08"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/255.0.255.0"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/-1"));
  EXPECT_FALSE(Ipv4Network::IsValidNetwork("10.0.0.0/8/8"));
  // A dotted mask is kept as its prefix length, so it prints as "/16".
  Ipv4Network network("10.20.0.0/255.255.0.0");
  EXPECT_EQ("10.20.0.0/16", network.GetStringAddress());
  EXPECT_TRUE(network.Contains(Ipv4Address("10.20.255.1")));
  EXPECT_FALSE(network.Contains(Ipv4Address("10.21.0.1")));
}

TEST(AddressTest, Ipv6Corpus) {
  const std::vector<Case> cases = {
      {"::", true, ""},
      {"::1", true, ""},
      {"1::", true, ""},
      {"1:2:3:4:5:6:7:8", true, ""},
      {"FE80::ABCD", true, "fe80::abcd"},
      {"0000:0000::0001", true, "::1"},
      {"1:2:3:4:5:6:7::", true, "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", true, "0:2:3:4:5:6:7:8"},
      {"2001:db8:0:0:1:0:0:1", true, "2001:db8::1:0:0:1"}, // First of two equal runs.
      {"2001:0:0:1:0:0:0:1", true, "2001:0:0:1::1"},       // The longest run.
      {"1:0:2:3:4:5:6:7", true, ""},                       // A lone zero stays.
      {"::ffff:1.2.3.4", true, "::ffff:102:304"},
      {"::1.2.3.4", true, "::102:304"},
      {"1:2:3:4:5:6:1.2.3.4", true, "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7:8:9", false, ""}, // Nine groups.
      {"1:2:3:4:5:6:7", false, ""},     // Seven groups without "::".
      {"1:2:3:4:5:6:7:8::", false, ""}, // "::" standing for no group.
      {"1::2:3:4:5:6:7:8", false, ""},
      {"1::2::3", false, ""}, // "::" twice.
      {"::1::", false, ""},
      {":::", false, ""},
      {"1:::2", false, ""},
      {":1::", false, ""},
      {"1:", false, ""},
      {"1::2:", false, ""},
      {"12345::", false, ""}, // Five hex digits.
      {"00000::", false, ""},
      {"g::1", false, ""},
      {"1:2:3:4:5:6:7:1.2.3.4", false, ""}, // IPv4 tail after seven groups.
      {"1:2:3:4:5:6::1.2.3.4", false, ""},
      {"::1.2.3", false, ""},
      {"::01.2.3.4", false, ""},
      {"::1.2.3.4:5", false, ""}, // IPv4 tail not last.
      {"1.2.3.4::", false, ""},
      {"1.2.3.4", false, ""},
      {"fe80::1%eth0", false, ""},
      {"[::1]", false, ""},
      {" ::1", false, ""},
      {"::1 ", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, Ipv6Address::IsValidAddress(c.text)) << c.text;
    if (c.valid)
      EXPECT_EQ(c.canonical.empty() ? c.text : c.canonical, Ipv6Address(c.text).GetStringAddress())
          << c.text;
    else
      EXPECT_THROW(Ipv6Address{c.text}, HostCtl::Lib::HostCtlException) << c.text;
  }
}

// The prefix must be a plain decimal from 0 to 128: no sign, leading zero, blank, exponent, second
// slash or IPv4 address.
TEST(AddressTest, Ipv6PrefixBounds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2001:db8::/64", true},
      {"::/0", true},
      {"2001:db8::1/128", true},
      {"2001:db8::/129", false},
      {"2001:db8::/064", false},
      {"2001:db8::/-1", false},
      {"2001:db8::/+64", false},
      {"2001:db8::/ 64", false},
      {"2001:db8::/64 ", false},
      {"2001:db8::", false},
      {"2001:db8::/", false},
      {"2001:db8::/64/64", false},
      {"/64", false},
      {"1.2.3.4/24", false},
      {"2001:db8::/1e2", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(valid, Ipv6Network::IsValidAddressAndNetmask(text)) << text;
    if (valid)
      EXPECT_NO_THROW(Ipv6Network{text}) << text;
    else
      EXPECT_THROW(Ipv6Network{text}, HostCtl::Lib::HostCtlException) << text;
  }
  // The constructor keeps the host bits ("::5" survives) and only canonicalises the address text.
  // GetNetmask returns the length as a number.
  Ipv6Network network("2001:DB8:0:0::5/64");
  EXPECT_EQ("2001:db8::5/64", network.GetStringAddress());
  EXPECT_EQ(64, network.GetNetmask());
}

// Lengths that are not byte-aligned fill partial groups. For 23, the first group is ffff and the
// next 7 bits give 1111111 followed by 0, so the second group is fe00.
TEST(AddressTest, Ipv6NetmasksAndContainment) {
  EXPECT_EQ("ffff:ffff:ffff:ffff::", Ipv6Network::NetmaskFromNumber(64).GetStringAddress());
  EXPECT_EQ("ffff:fe00::", Ipv6Network::NetmaskFromNumber(23).GetStringAddress());
  EXPECT_EQ("::", Ipv6Network::NetmaskFromNumber(0).GetStringAddress());
  // The mask bytes of a temporary are read through a reference: they must stay
  // alive for as long as it is used.
  const auto& mask = Ipv6Network::NetmaskFromNumber(48).GetBytes();
  // A /48 mask is six full bytes of ones, indices 0 to 5, so index 5 is the last 0xff and index 6
  // the first zero byte.
  EXPECT_EQ(0xff, mask[5]);
  EXPECT_EQ(0x00, mask[6]);
  // Only the first three groups count under /48, so 2001:db8:99:ffff::1 is inside and
  // 2001:db8:98::1 is not.
  Ipv6Network network("2001:db8:99::/48");
  EXPECT_TRUE(network.Contains(Ipv6Address("2001:db8:99:ffff::1")));
  EXPECT_FALSE(network.Contains(Ipv6Address("2001:db8:98::1")));
  // With /0 no bits are compared, so even a multicast address is contained.
  EXPECT_TRUE(Ipv6Network("::/0").Contains(Ipv6Address("ff02::1")));
}

TEST(AddressTest, NetworkOfAnAddressClearsTheHostBitsOnly) {
  // IPv4: every prefix length, against the mask computed independently.
  const Ipv4Address address("203.0.113.217");
  for (int length = 0; length <= 32; ++length) {
    // The mask is computed in 64 bits so that a shift by 32 stays defined. Length 20 gives 2^32 −
    // 2^12 = 0xfffff000, length 0 gives 0, and length 32 gives 0xffffffff.
    const uint64_t ones = (uint64_t{1} << 32) - (uint64_t{1} << (32 - length));
    const Ipv4Network network =
        Ipv4Network::NetworkOf(address, Ipv4Address::FromPrefixLength(length));
    // NetworkOf must equal the address ANDed with the mask, meaning only host bits are cleared, at
    // every length.
    EXPECT_EQ(network.GetNetwork().GetValue(), address.GetValue() & ones) << length;
    EXPECT_EQ(network.GetPrefixLength(), length);
    EXPECT_TRUE(network.IsMasked()) << length;
    EXPECT_TRUE(network.Contains(address)) << length;
  }
  // The last octet is 217 (11011001) and the mask is 240 (11110000), leaving 11010000 = 208.
  EXPECT_EQ("203.0.113.208/28",
            Ipv4Network::NetworkOf(address, Ipv4Address("255.255.255.240")).GetStringAddress());
  // A network built straight from text keeps its host bits, so .217/28 is not masked. At /32 there
  // are no host bits to clear.
  EXPECT_FALSE(Ipv4Network("203.0.113.217/28").IsMasked());
  EXPECT_TRUE(Ipv4Network("203.0.113.217/32").IsMasked());
  EXPECT_TRUE(Ipv4Network("0.0.0.0/0").IsMasked());

  // IPv6: lengths within a byte, on byte edges and at both ends.
  const Ipv6Address six("2001:db8:abcd:ef01:2345:6789:abcd:ef01");
  // Expected networks of the address above. /3 keeps 001 from the first group, giving 2000. /23
  // keeps 7 bits of 0db8, giving 0c00. /36 keeps the a of abcd. /127 clears the final 1 bit of
  // ef01.
  const std::pair<int, const char*> expected[] = {
      {0, "::/0"},
      {1, "::/1"},
      {3, "2000::/3"},
      {16, "2001::/16"},
      {23, "2001:c00::/23"},
      {36, "2001:db8:a000::/36"},
      {64, "2001:db8:abcd:ef01::/64"},
      {127, "2001:db8:abcd:ef01:2345:6789:abcd:ef00/127"},
      {128, "2001:db8:abcd:ef01:2345:6789:abcd:ef01/128"},
  };
  for (const auto& [length, text] : expected) {
    const Ipv6Network network = Ipv6Network::NetworkOf(six, length);
    EXPECT_EQ(text, network.GetStringAddress());
    EXPECT_EQ(length, network.GetPrefixLength());
    EXPECT_TRUE(network.IsMasked()) << length;
    EXPECT_TRUE(network.Contains(six)) << length;
    // The address itself has its last bit set: only the whole of it is masked.
    EXPECT_EQ(length == 128, Ipv6Network(six, length).IsMasked()) << length;
  }
  // 2001:db8::/32 has zero host bits, but ::1/127 leaves its last bit set, so it is not masked.
  EXPECT_TRUE(Ipv6Network("2001:db8::/32").IsMasked());
  EXPECT_FALSE(Ipv6Network("2001:db8::1/127").IsMasked());
}

// Parse picks the family from the text and returns an empty optional instead of throwing.
TEST(AddressTest, EitherFamilyIsParsedOnce) {
  std::optional<IpAddress> v4 = IpAddress::Parse("192.0.2.1");
  ASSERT_TRUE(v4);
  EXPECT_TRUE(v4->IsIpv4());
  // The value reads the octets from most significant down: 192, 0, 2, 1 give c0, 00, 02, 01.
  EXPECT_EQ(0xc0000201u, v4->GetIpv4().GetValue());
  std::optional<IpAddress> v6 = IpAddress::Parse("2001:DB8::0:1");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->IsIpv6());
  EXPECT_EQ("2001:db8::1", v6->GetStringAddress());
  // A dotted tail makes an IPv6 address, not an IPv4 one.
  std::optional<IpAddress> mapped = IpAddress::Parse("::ffff:192.0.2.1");
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->IsIpv6());
  // A prefix suffix, a short or leading-zero IPv4 address, a doubled "::" or a host name all yield
  // no value.
  for (const char* bad : {"", "192.0.2", "192.0.2.01", "2001:db8::1::2", "host", "192.0.2.1/24"})
    EXPECT_FALSE(IpAddress::Parse(bad)) << bad;
  // FromString gives the same result as Parse on valid text, but throws HostCtlException where
  // Parse would return empty.
  EXPECT_EQ(IpAddress::FromString("10.0.0.1"), *IpAddress::Parse("10.0.0.1"));
  EXPECT_THROW(IpAddress::FromString("10.0.0"), HostCtl::Lib::HostCtlException);
}

} // namespace
