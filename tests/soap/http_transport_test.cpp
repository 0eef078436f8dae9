// The libcurl adapter of the HttpTransport port, against the simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/HttpTransport.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb::platform {
namespace {

using ::testing::HasSubstr;

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { sim_.Start(); }
  std::string Base() { return "http://127.0.0.1:" + std::to_string(sim_.Port()); }

  headoffice::Simulator sim_;
  // Each test gets a transport of its own, built with the fixture.
  std::unique_ptr<HttpTransport> transport_ = MakeHttpTransport();
};

TEST_F(HttpTransportTest, PostSendsHeadersAndBodyAsGivenAndAnswersAnyStatus) {
  HttpRequest post;
  post.method = "POST";
  post.url = Base() + "/VuvUza/VidadArivArovare.asmx";
  post.headers = {{"SOAPAction", "\"x\""}, {"Content-Type", "text/xml"}};
  // The length is given explicitly so the embedded NUL and the rest of the body are kept; the
  // simulator must receive all 8 bytes.
  post.body = std::string("<a>\0b</a>", 8);
  HttpResponse answer = transport_->Send(post);
  EXPECT_EQ(answer.status, 500);  // unknown action: a SOAP fault, not an exception
  EXPECT_THAT(answer.Header("content-type"), HasSubstr("text/xml"));
  auto requests = sim_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, post.body);
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"x\"");
  // Header answers empty for a header that is absent, so the transport sent no Expect header with
  // the POST.
  EXPECT_EQ(requests[0].Header("Expect"), "");

  HttpRequest get;
  get.method = "GET";
  get.url = Base() + "/nowhere";
  // An error status is answered as a status, not thrown.
  EXPECT_EQ(transport_->Send(get).status, 404);
}

TEST_F(HttpTransportTest, OnlyHttpAndHttpsUrlsAreFollowed) {
  // Other schemes and text that is no URL are refused with EHttpTransportError instead of being
  // fetched.
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/", "not a url"}) {
    HttpRequest get;
    get.method = "GET";
    get.url = url;
    EXPECT_THROW(transport_->Send(get), EHttpTransportError) << url;
  }
}

TEST_F(HttpTransportTest, AnAnswerPastTheBoundEndsTheExchange) {
  // An endless description and an oversized one both end with the same error once 8388608 bytes (8
  // × 1024 × 1024) are passed.
  for (headoffice::Misbehaviour m :
       {headoffice::Misbehaviour::Endless, headoffice::Misbehaviour::Oversized}) {
    sim_.SetDescriptionMisbehaviour(m);
    HttpRequest get;
    get.method = "GET";
    get.url = sim_.WsdlUrl();
    try {
      transport_->Send(get);
      ADD_FAILURE() << "no error";
    } catch (const EHttpTransportError& e) {
      EXPECT_EQ(e.Message(), "The answer from " + get.url + " is larger than 8388608 bytes");
    }
  }
  // The transport goes on serving answers within the bound.
  sim_.SetDescriptionMisbehaviour(headoffice::Misbehaviour::None);
  HttpRequest get;
  get.method = "GET";
  get.url = sim_.WsdlUrl();
  // The bound does not leave the transport unusable: a description within it is served with status
  // 200.
  EXPECT_EQ(transport_->Send(get).status, 200);
}

}  // namespace
}  // namespace cb::platform
