// pelorim-cli: the monthly send and the communication test without a window.
//
//   pelorim-cli enviar [--mes MM/AAAA]   the send, as the send button does it, for that month
//                                        (default: the month before today's)
//   pelorim-cli testar                   the communication test with the service
//
// It reads what Pelorim reads: "fcfg.ini" and "Pelorim.conf" beside the executable and
// ".\sConfig.dat" in the current folder. Log lines go to `saida`, the wait window's texts and
// errors to `erros`. Exit code: 0 when the shipment completed or there was nothing to send (or
// the test succeeded), 1 when the shipment or the test failed or an error ended the run (its
// message on `erros`), 2 for a bad command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pelorim {

int PelorimCli(const std::vector<std::string>& argumentos, std::ostream& saida,
               std::ostream& erros);

}  // namespace pelorim
