#include "platform/portico/URL.h"
#include "platform/portico/InetAddress.h"

#include <gtest/gtest.h>
#include <string>

namespace Portico {
namespace {

void expectParts(const std::string& text, const char* scheme, const char* host, int port) {
    const URL url(text);
    EXPECT_EQ(url.getScheme(), scheme) << text;
    EXPECT_EQ(url.getHost(), host) << text;
    EXPECT_EQ(url.getPort(), port) << text;
}

TEST(URL, readsSchemeHostAndPort) {
    expectParts("http://host:4711/a/b?c", "http", "host", 4711);
    expectParts("HTTPS://Host/", "https", "Host", 443);
    expectParts("http://host", "http", "host", 80);
    expectParts("http://host:/x", "http", "host", 80);
    expectParts("ftp://host", "ftp", "host", 0);
    expectParts("http://user:word@host:81?x@y:3", "http", "host", 81);
    expectParts("http://host#f:5", "http", "host", 80);
}

TEST(URL, keepsTheBracketsOfAnAddress) {
    expectParts("http://[::1]:80/x", "http", "[::1]", 80);
    expectParts("http://[fe80::1]", "http", "[fe80::1]", 80);
}

TEST(URL, leavesEmptyWhatCannotBeRead) {
    expectParts("http://", "http", "", 80);
    expectParts("http://:4711/P/I", "http", "", 4711);
    expectParts("http://[::1", "http", "", 0);
    expectParts("http://[::1]x:80", "http", "[::1]", 0);
    expectParts("http://host:99999", "http", "host", 0);
    expectParts("http://host:-1", "http", "host", 0);
    expectParts("http://host:8a", "http", "host", 0);
    expectParts("", "", "", 0);
    expectParts("://host", "", "", 0);
    expectParts("1http://host", "", "", 0);
    expectParts("ht tp://host", "", "", 0);
    expectParts("host:80", "", "", 0);
}

TEST(URL, takesFromItsBaseWhatATextWithoutSchemeLacks) {
    const URL base("https://host:5/x");
    const URL url("/a/b", base);
    EXPECT_EQ(url.getScheme(), "https");
    EXPECT_EQ(url.getHost(), "host");
    EXPECT_EQ(url.getPort(), 5);
    EXPECT_EQ(URL("http://other", base).getHost(), "other");
}

TEST(InetAddress, takesDottedAddressesOnly) {
    EXPECT_TRUE(InetAddress::getByAddress("239.1.2.3").isValid());
    EXPECT_EQ(InetAddress::getByAddress("239.1.2.3").toString(), "239.1.2.3");
    for (const char* text : {"", "localhost", "1.2.3", "1.2.3.256", "::1", "1.2.3.4 ", "1.2.3.4x"})
        EXPECT_FALSE(InetAddress::getByAddress(text).isValid()) << text;
    EXPECT_FALSE(InetAddress::getByAddress(std::string("1.2.3.4\0x", 9)).isValid());
    EXPECT_FALSE(InetAddress().isValid());
}

} // namespace
} // namespace Portico
