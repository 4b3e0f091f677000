// Receiving chat messages: 100,000 inbound stanzas parsed by the stanza codec and handed through the XMPP
// session into a messenger sink that only counts, against the least a client must do with the same bytes:
// TinyXML (a Debian package the project already links) parses each stanza and copies out the fields the
// session hands on (type, from, to, id, body, stamp, and the server time texts and sender name of the
// extension element). Goal: at most 1.3 times the baseline's CPU time.

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "fake_xmpp_client.h"
#include "messenger_store/kelu_message.h"
#include "qvx_xmpp/stanza_codec.h"
#include "tests/chat_transport/recording_mm_xmpp_sink.h"

namespace {

constexpr int kMessages = 100000;

Hux::CStringW Wide(const std::string& s) { return Hux::CStringW(std::u16string(s.begin(), s.end())); }

const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      r.type = qvx_xmpp::kMessageTypeChat;
      r.from = Wide("peer" + std::to_string(i % 50) + "@kelu.example");
      r.to = u"me@kelu.example";
      r.body = Wide("message number " + std::to_string(i) + " with a little text in it");
      r.messageId = Wide("m-" + std::to_string(i));
      r.serverTimeText = Wide(std::to_string(1700000000000LL + i));
      r.serverTimeValue = r.serverTimeText;
      r.senderName = u"Peer";
      std::string stanza;
      qvx_xmpp::StanzaCodec::Encode(r, &stanza);
      out.push_back(std::move(stanza));
    }
    return out;
  }();
  return stanzas;
}

// Stores nothing and records nothing: each message is counted and freed as the messenger would after
// saving it; the own-jid and read-mark look-ups answer from memory as the messenger does (nothing read yet). Whatever
// else the session asks per message would show in `calls`, and the run is refused then (its recording would be charged
// here).
class CountingSink : public chat_transport_test::RecordingMMXmppSink {
 public:
  int32_t GetXmppLoginCredentials(Hux::CStringW* u, Hux::CStringW* pw) override {
    if (u) *u = u"me@kelu.example";
    if (pw) pw->Empty();
    return 0;
  }
  int32_t SessionMarkSet(const Hux::CStringW&, const Hux::CStringW&, int32_t) override { return 0; }
  ns_kelu_messager::CKeluMessage* FindOrCreateMessage(const Hux::CStringW& session, int32_t) override {
    return new ns_kelu_messager::CKeluMessage(session, nullptr, nullptr);
  }
  int32_t OnMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW&, const Hux::CStringW&,
                            const Hux::CStringW&, int32_t) override {
    ++stored;
    delete m;
    return 0;
  }
  int stored = 0;
};

// The fields a session needs, copied out of TinyXML's tree.
struct PlainFields {
  std::string type, from, to, id, body, stamp, serverTime, serverTimeValue, senderName;
};

const char* TextOf(const TiXmlElement* e) {
  const char* t = e ? e->GetText() : nullptr;
  return t ? t : "";
}

void BM_Parse_TinyXml(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    int ok = 0;
    for (const std::string& s : stanzas) {
      TiXmlDocument doc;
      // Without row and column tracking, as the codec parses: the same parser work on both sides.
      doc.SetTabSize(0);
      doc.Parse(s.c_str(), nullptr, TIXML_ENCODING_UTF8);
      const TiXmlElement* m = doc.RootElement();
      if (!m) continue;
      PlainFields f;
      for (const TiXmlAttribute* a = m->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name();
        if (name == "type")
          f.type = a->Value();
        else if (name == "from")
          f.from = a->Value();
        else if (name == "to")
          f.to = a->Value();
        else if (name == "id")
          f.id = a->Value();
      }
      f.body = TextOf(m->FirstChildElement("body"));
      for (const TiXmlElement* c = m->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (const char* stamp = c->Attribute("stamp")) f.stamp = stamp;
      }
      // The server's time (the session's read mark and order) and the sender's name ride in the extension.
      if (const TiXmlElement* ext = m->FirstChildElement("klext")) {
        if (const char* t = ext->Attribute("t")) f.serverTime = t;
        if (const char* prev = ext->Attribute("prev")) f.serverTimeValue = prev;
        const TiXmlElement* sender = ext->FirstChildElement("from");
        if (const char* name = sender ? sender->Attribute("n") : nullptr) f.senderName = name;
      }
      ok += !f.body.empty() && !f.serverTime.empty() && !f.senderName.empty();
      benchmark::DoNotOptimize(f);
    }
    if (ok != kMessages) state.SkipWithError("TinyXML missed a field");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Parse_Codec(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    int ok = 0;
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      ok += qvx_xmpp::StanzaCodec::Decode(s, &r) == qvx_xmpp::StanzaError::kNone;
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Parse_ThroughSession(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  hux_test::FakeXmppClientFactory factory;
  ns_kelu_messager::CKeluMMXmppWrapper session;
  CountingSink sink;
  session.SetSinks(&sink, nullptr);
  for (auto _ : state) {
    sink.stored = 0;
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(s, &r) == qvx_xmpp::StanzaError::kNone) session.OnIMMessage(r);
    }
    if (sink.stored != kMessages) state.SkipWithError("not every message reached the sink");
    if (!sink.calls.empty()) state.SkipWithError(("the sink recorded " + sink.calls.front()).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_Parse_TinyXml)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_Parse_Codec)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_Parse_ThroughSession)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);

class RatioReporter : public bench::Medians {
 public:
  void PrintRatio() const {
    PrintRatio("100,000 inbound messages: (codec + session) / TinyXML", "BM_Parse_ThroughSession", "BM_Parse_TinyXml",
               1.3);
    PrintRatio("  of which the codec alone / TinyXML", "BM_Parse_Codec", "BM_Parse_TinyXml", 1.3);
  }
  using bench::Medians::PrintRatio;
};

}  // namespace

int main(int argc, char** argv) {
  // The codec parses with white space kept, a process-wide TinyXML setting: set before either side runs,
  // so the baseline parses the same way whichever side goes first.
  TiXmlBase::SetCondenseWhiteSpace(false);
  RatioReporter reporter;
  return bench::RunAndPrintRatio(argc, argv, reporter);
}
