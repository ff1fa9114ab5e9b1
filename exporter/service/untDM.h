// The service client's entry point for the rest of the program: run a query on the maker's
// service and decode its reply into an in-memory record set, forward a statement, ask for the
// shipment e-mail.
//
// `Tdm` holds a `TfrmConecta` (settings and the optional upload listener) and nothing else, so
// it can be built wherever it is needed, before any window exists. The record sets it fills
// belong to the caller.
//
// The reply decoder is deliberately not a JSON parser: `Converter` applies a fixed sequence of
// deletions and searches to each row, which is what decides the values that land in the record
// set (for instance "A, B" keeps only "A", and "12.50" becomes "12,50"). It never fails on a
// row's text: keys that name no field and values a field cannot take are skipped one by one.
// A key is the text between the previous comma and the next colon, so a field whose name holds
// a comma can never be filled.
//
// Failure: `BuscarDados` gives false — leaving the record set exactly as it was — when the
// exchange failed, the reply was "[]" or empty, or its first row holds the word "error"
// (any case, bounded by spaces or the row's ends). Errors of the record set itself (opening,
// appending, posting) are not caught and reach the caller.
#pragma once

#include <string_view>

#include "exporter/service/untConecta.h"
#include "platform/recordset.h"

class Tdm {
  public:
    explicit Tdm(TfrmConecta conecta);
    explicit Tdm(ConfiguracaoServico configuracao);

    // Runs the query and, unless it gives false, empties the record set (opening it first when
    // closed) and appends one record per reply row, in order; the last row's record is current.
    bool BuscarDados(std::string_view sql, platform::RecordSet& registros) const;

    // Decodes one reply row into a new record of `registros`, appended and posted; always true.
    static bool Converter(std::string_view linha, platform::RecordSet& registros);

    // ExecutarSql and SolicitarEmail, unchanged.
    bool GravarDados(std::string_view sql) const;
    bool EnviarEmail(std::string_view token) const;

    const TfrmConecta& conecta() const { return conecta_; }

  private:
    TfrmConecta conecta_;
};
