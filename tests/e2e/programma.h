// The real program as a background process of a test, and what a test does
// with it from outside: the window server's command API (with the token
// from the data folder, as the page uses it), the state it shows, the
// journal it keeps, and kill -9.
//
//   proefhulp::TijdelijkeMap wortel("e2e");
//   e2e::Kavelo k(wortel.Pad(), KAVELO_PROGRAMMA, {"CUPS_SERVER=" + cups->Socket()});
//   ASSERT_FALSE(k.Start());                               // until the window server answers
//   auto a = k.Opdracht("koppel", {{"adres", winkel.Adres()}, {"code", code}, {"naam", "Kassa"}});
//   k.Dood();                                              // kill -9, then k.Start() again
//
// The program file is copied into the test folder as an app
// (kavelo/bin/kavelo beside the app's desktop entry), the layout a
// self-update replaces, so
// that its ".oud" file and its replacement are the test's own. It runs in
// test mode (--map) with its key in a file, without a display, with a PATH
// that holds only a recording xdg-open and systemctl besides /usr/bin and
// /bin, and with any extra environment the test gives. With a CA file it
// runs in a mount namespace of its own where that file is the system's
// bundle of trusted authorities: the program trusts the test's update
// server the way it trusts any server, and nothing of the machine changes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "instelling/instellingen.h"
#include "instelling/map.h"
#include "kern/bestand.h"
#include "kern/fout.h"
#include "proefhulp/wacht.h"

extern char** environ;

namespace kavelo::e2e {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using proefhulp::WachtTot;

inline std::string Lees(const std::string& pad) {
  // Program files of a sanitizer build are well over 64 MB.
  auto s = kern::LeesBestand(pad, 512 << 20);
  return s ? *s : std::string();
}

class Kavelo {
 public:
  struct Antwoord {
    int status = 0;  // 0: no answer
    Json lichaam;
  };

  // wortel: the test's folder; programma: the built program file.
  Kavelo(const std::string& wortel, const std::string& programma, std::vector<std::string> omgeving = {})
      : wortel_(wortel), map_(wortel + "/map"), omgeving_(std::move(omgeving)) {
    const std::string bin = wortel_ + "/kavelo/bin";
    fs::create_directories(bin);
    prog_ = bin + "/kavelo";
    fs::copy_file(programma, prog_, fs::copy_options::overwrite_existing);
    fs::create_directories(wortel_ + "/kavelo/share/applications");
    std::ofstream(wortel_ + "/kavelo/share/applications/nl.morvan.kavelo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kavelo\nExec=kavelo\n";
    fs::create_directories(wortel_ + "/bin");
    for (const char* naam : {"xdg-open", "systemctl"}) {
      std::ofstream w(wortel_ + "/bin/" + naam);
      w << "#!/bin/sh\necho \"$*\" >>\"" << wortel_ << "/" << naam << ".log\"\n";
      w.close();
      fs::permissions(wortel_ + "/bin/" + naam, fs::perms::owner_all);
    }
  }
  // A sanitizer build reports into the program's output; each report fails the test.
  ~Kavelo() {
    Dood();
    const std::string uit = Uitvoer();
    for (const char* teken :
         {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
      if (uit.find(teken) != std::string::npos) ADD_FAILURE() << "de kavelo meldde " << teken << ":\n" << uit;
    }
  }
  Kavelo(const Kavelo&) = delete;
  Kavelo& operator=(const Kavelo&) = delete;

  const std::string& Programma() const { return prog_; }
  const std::string& Map() const { return map_; }
  instelling::Map DataMap() const { return {.Pad = map_, .Proef = true, .SleutelInBestand = true}; }
  pid_t Pid() const { return pid_; }
  // A PEM file that is the only trusted authority of the next Start.
  void ZetCA(std::string pem) { ca_ = std::move(pem); }

  // Starts "draai" and waits until its window server answers (at most 30 s).
  kern::Fout Start() {
    if (pid_ > 0) return kern::Fout::Nieuw("de kavelo loopt al");
    std::vector<std::string> w;
    if (!ca_.empty()) {
      w = {"/usr/bin/unshare",
           "-m",
           "/bin/sh",
           "-c",
           "mount --bind \"$KAVELO_E2E_CA\" /etc/ssl/certs/ca-certificates.crt && exec /usr/bin/env \"$@\"",
           "sh"};
    } else {
      w = {"/usr/bin/env"};
    }
    for (const std::string& s :
         {std::string("-u"), std::string("DISPLAY"), std::string("-u"), std::string("WAYLAND_DISPLAY"),
          "PATH=" + wortel_ + "/bin:/usr/bin:/bin", "HOME=" + wortel_ + "/thuis"}) {
      w.push_back(s);
    }
    for (const std::string& o : omgeving_) w.push_back(o);
    for (const std::string& s :
         {prog_, std::string("--map"), map_, std::string("--sleutel-in-bestand"), std::string("draai")}) {
      w.push_back(s);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    if (!ca_.empty()) env.push_back("KAVELO_E2E_CA=" + ca_);
    std::vector<char*> argv, envp;
    for (auto& x : w) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (auto& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t acties;
    posix_spawn_file_actions_init(&acties);
    posix_spawn_file_actions_addopen(&acties, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acties, 1, (wortel_ + "/uitvoer").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&acties, 2, (wortel_ + "/uitvoer").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int e = ::posix_spawn(&pid_, argv[0], &acties, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acties);
    if (e != 0) {
      pid_ = -1;
      return kern::Fout::Nieuw("posix_spawn: " + std::string(std::strerror(e)));
    }
    ++starts_;
    if (!WachtTot(30s, [&] { return !Loopt() || Stand().status == 200; })) {
      return kern::Fout::Nieuw("de vensterserver antwoordt niet binnen 30 s\n" + Uitvoer() + Logboek());
    }
    if (!Loopt()) return kern::Fout::Nieuw("de kavelo stopte meteen\n" + Uitvoer() + Logboek());
    return {};
  }

  // True while the process has not ended (it is reaped when it has).
  bool Loopt() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      eindStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    return true;
  }
  // The status the process ended with (128 + signal), -1 while unknown.
  int EindStatus() const { return eindStatus_; }

  // kill -9 and reap. Does nothing when it does not run.
  void Dood() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // SIGTERM; the exit status, or -1 when it did not end within 20 s (then killed).
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    if (!WachtTot(20s, [&] { return !Loopt(); })) {
      Dood();
      return -1;
    }
    return eindStatus_;
  }
  int Starts() const { return starts_; }

  // The window server's port and token as the data folder holds them.
  int Poort() const {
    auto i = DataMap().Laad();
    return i ? i->Poort : 0;
  }
  std::string Teken() const { return Lees(map_ + "/venster-teken").substr(0, 43); }

  // GET api/stand.
  Antwoord Stand() const { return vraag("GET", "stand", {}); }
  // POST api/<naam> with a JSON body, as the page sends it.
  Antwoord Opdracht(const std::string& naam, const Json& lichaam) const { return vraag("POST", naam, lichaam); }

  // Pairs with the shop at adres by a code, through the command API.
  kern::Fout Koppel(const std::string& adres, const std::string& code, const std::string& naam = "Kassa") const {
    Antwoord a = Opdracht("koppel", {{"adres", adres}, {"code", code}, {"naam", naam}});
    if (a.status == 200 && a.lichaam.value("ok", false)) return {};
    return kern::Fout::Nieuw("koppelen gaf " + std::to_string(a.status) + " " + a.lichaam.dump());
  }

  std::string Logboek() const { return Lees(map_ + "/Logs/kavelo.log"); }
  std::string Uitvoer() const { return Lees(wortel_ + "/uitvoer"); }

  // The journal's records, the last line of each key.
  std::map<std::string, Json> Journaal() const {
    std::map<std::string, Json> uit;
    std::istringstream in(Lees(map_ + "/opdrachten.jsonl"));
    for (std::string regel; std::getline(in, regel);) {
      Json j = Json::parse(regel, nullptr, false);
      if (!j.is_object() || !j.contains("id")) continue;
      const std::string sleutel = j.value("koppeling", "") + "#" + std::to_string(j["id"].get<std::int64_t>());
      uit[sleutel] = j;
    }
    return uit;
  }

 private:
  Antwoord vraag(const std::string& methode, const std::string& naam, const Json& lichaam) const {
    const int poort = Poort();
    if (poort <= 0) return {};
    httplib::Client c("127.0.0.1", poort);
    c.set_connection_timeout(2s);
    c.set_read_timeout(60s);
    const std::string pad = "/t/" + Teken() + "/api/" + naam;
    httplib::Headers koppen = {{"Origin", "http://127.0.0.1:" + std::to_string(poort)}};
    auto r = methode == "GET" ? c.Get(pad) : c.Post(pad, koppen, lichaam.dump(), "application/json");
    if (!r) return {};
    return {r->status, Json::parse(r->body, nullptr, false)};
  }

  std::string wortel_, map_, prog_, ca_;
  std::vector<std::string> omgeving_;
  pid_t pid_ = -1;
  int eindStatus_ = -1;
  int starts_ = 0;
};

// A small PDF of one page whose text (and a comment) carries merk, so that a
// printer's received documents can be counted by content.
inline std::string PdfMet(const std::string& merk) {
  const std::string stroom = "BT /F1 12 Tf 20 40 Td (" + merk + ") Tj ET";
  const std::vector<std::string> objecten = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
      ">>",
      "<< /Length " + std::to_string(stroom.size()) + " >>\nstream\n" + stroom + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n%" + merk + "\n";
  std::vector<std::size_t> plek;
  for (std::size_t i = 0; i < objecten.size(); ++i) {
    plek.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objecten[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objecten.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t p : plek) {
    char r[32];
    std::snprintf(r, sizeof r, "%010zu 00000 n \n", p);
    pdf += r;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objecten.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A ZPL label that carries merk.
inline std::string ZplMet(const std::string& merk) {
  return "^XA^FO20,20^A0N,30,30^FD" + merk + "^FS^XZ\n";
}

// How many of the documents contain merk.
inline int Tel(const std::vector<std::string>& documenten, const std::string& merk) {
  int n = 0;
  for (const auto& d : documenten) {
    if (d.find(merk) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace kavelo::e2e
