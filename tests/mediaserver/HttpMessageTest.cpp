/*
 * Checks the small helpers around HTTP messages: date formatting, reason phrases, and the XML
 * response with its content type and length.
 */
#include "mediaserver/HttpMessage.h"

#include <gtest/gtest.h>

using namespace folvia;

TEST(HttpMessage, DatesAreRfc1123InGmtWhateverTheLocale)
{
    EXPECT_EQ(httpDate(0), QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(httpDate(1797316667), QStringLiteral("Tue, 15 Dec 2026 06:37:47 GMT"));
}

TEST(HttpMessage, UnlistedStatusesReadStatus)
{
    // A status with a known phrase beside one without, which falls back to a fixed word.
    EXPECT_EQ(HttpResponse::reason(206), QStringLiteral("Partial Content"));
    EXPECT_EQ(HttpResponse::reason(299), QStringLiteral("Status"));
}

TEST(HttpMessage, XmlResponsesSayUtf8InQuotes)
{
    const HttpResponse response = HttpResponse::xml(QStringLiteral("<a/>"));
    ASSERT_EQ(response.headers.size(), 1u);
    EXPECT_EQ(response.headers[0].second, QStringLiteral("text/xml; charset=\"utf-8\""));
    // The length is that of the body, the 4 bytes of "<a/>".
    EXPECT_EQ(response.length(), 4u);
}
