// The service of the background process, as draai runs it.
#include "app/kavelo/achtergrond.h"
#include "kern/aanhalen.h"

namespace kavelo::app {

// The service object is not part of this build yet: until it is, the
// background process ends here with the same error as the other modes
// that are not in this version, after taking its lock and opening its log.
kern::Uitkomst<std::unique_ptr<Achtergronddienst>> maakDienst(const instelling::Map&, DienstOpties opties) {
  return kern::Mis(kern::Fout::Nieuw("de stand " + kern::Aanhalen(opties.ingebouwd ? "ingebouwd" : "draai") +
                                     " zit nog niet in deze versie"));
}

}  // namespace kavelo::app
