/*
 * Builds sample Firebird databases of sales: a main one with a company row and a TBVENDAS table of
 * CF-e and NFC-e sale rows, and optionally an auxiliary one with a TBVERSOES table. LerArgumentos
 * turns command-line pairs into Opcoes. GerarBase creates the file, the tables and the company
 * row, and then Gerador walks each terminal, drawing items, building the document key and XML, and
 * writing one row per document through a single prepared insert. All random values come from one
 * fixed-seed generator, so any change to the order of draws changes every row after it. A Desfazer
 * guard deletes a database file whose build did not finish.
 */
#include "tools/gerar-base/GerarBase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/error.h"

namespace gerarbase {

namespace fb = platform::firebird;
namespace fs = std::filesystem;

// Falha appends this to every argument error, so each message ends with the valid options.
const char* const kUso =
    "uso: gerar-base --saida ARQ.fdb --mes MM/AAAA [--terminais N] [--documentos N-por-terminal] "
    "[--cnpj 14DIGITOS] [--auxiliar AUX.fdb]";

namespace {

// Throws instead of returning, so Numero and LerArgumentos can make it the last step of a failed
// check.
[[noreturn]] void Falha(const std::string& motivo) {
    throw platform::Error(motivo + "\n" + kUso);
}

// Parses the whole of texto as a decimal int from minimo to maximo inclusive. An empty string,
// trailing characters as in "12x", a value out of range such as 13 for a month, and int overflow
// all fail with a message naming opcao.
int Numero(const std::string& texto, const std::string& opcao, int minimo, int maximo) {
    int v = 0;
    auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    if (texto.empty() || ec != std::errc() || fim != texto.data() + texto.size() || v < minimo ||
        v > maximo)
        Falha(opcao + ": \"" + texto + "\" não é um número de " + std::to_string(minimo) + " a " +
              std::to_string(maximo));
    return v;
}

// Left-pads the decimal form of v with zeros up to largura and never truncates, so Zeros(7, 3) is
// "007" and Zeros(12345, 3) is "12345".
std::string Zeros(std::int64_t v, int largura) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < largura)
        s.insert(0, static_cast<std::size_t>(largura - static_cast<int>(s.size())), '0');
    return s;
}

// mes must be 1 to 12 because it indexes dias directly; February gets 29 under the Gregorian leap
// rule, so 2000 is a leap year and 2100 is not.
int DiasDoMes(int mes, int ano) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bissexto ? 29 : dias[mes - 1];
}

struct Dia {
    int ano, mes, dia;
};

// Moves a date by any number of days, negative or positive, by borrowing or carrying whole months.
// Example: {2024, 3, 1} moved by -1 gives day 0, so the month drops to 2 and 29 days are added,
// giving {2024, 2, 29}; {2023, 1, 1} moved by 31 gives day 32, which becomes {2023, 2, 1}.
Dia Deslocar(Dia d, int dias) {
    d.dia += dias;
    while (d.dia < 1) {
        if (--d.mes < 1) {
            d.mes = 12;
            --d.ano;
        }
        d.dia += DiasDoMes(d.mes, d.ano);
    }
    while (d.dia > DiasDoMes(d.mes, d.ano)) {
        d.dia -= DiasDoMes(d.mes, d.ano);
        if (++d.mes > 12) {
            d.mes = 1;
            ++d.ano;
        }
    }
    return d;
}

std::string TextoData(Dia d) {
    return Zeros(d.ano, 4) + "-" + Zeros(d.mes, 2) + "-" + Zeros(d.dia, 2);
}

// Turns seconds since midnight into HH:MM:SS, e.g. 3725 gives "01:02:05"; the callers shown keep
// values below 86400.
std::string TextoHora(int segundos) {
    return Zeros(segundos / 3600, 2) + ":" + Zeros(segundos / 60 % 60, 2) + ":" +
           Zeros(segundos % 60, 2);
}

void Executar(fb::Transaction& t, const std::string& sql) {
    fb::Query q(t);
    q.SetSql(sql);
    q.ExecSQL();
}

// Products and their items, to fill the documents with something that reads like a sale.
const char* const kProdutos[] = {
    "ARROZ TIPO 1 5KG",         "FEIJAO CARIOCA 1KG",     "ACUCAR CRISTAL 2KG",
    "CAFE TORRADO MOIDO 500G",  "OLEO DE SOJA 900ML",     "LEITE UHT INTEGRAL 1L",
    "MACARRAO ESPAGUETE 500G",  "SABAO EM PO 1KG",        "DETERGENTE LIQUIDO 500ML",
    "PAPEL HIGIENICO 12 ROLOS", "REFRIGERANTE COLA 2L",   "BISCOITO RECHEADO 140G",
    "FARINHA DE TRIGO 1KG",     "MARGARINA COM SAL 500G", "SAL REFINADO 1KG",
    "AGUA MINERAL 1,5L",        "CERVEJA LATA 350ML",     "PAO DE FORMA 500G",
};

// nome points into kProdutos, centavos is the unit price in cents, and the line value is
// quantidade times centavos.
struct Item {
    const char* nome;
    int quantidade;
    int centavos;
};

// Formats cents as units and two decimals, e.g. 1999 gives "19.99" and 5 gives "0.05".
std::string Dinheiro(int centavos) {
    return std::to_string(centavos / 100) + "." + Zeros(centavos % 100, 2);
}

// Draws tamanho characters from the 64-character alphabet, one generator call each, to fill the
// signature, digest and certificate elements with text of the right length; the content is random
// and not computed from the document.
std::string Assinatura(std::mt19937& sorteio, std::size_t tamanho) {
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve(tamanho);
    for (std::size_t i = 0; i < tamanho; ++i)
        s.push_back(b64[sorteio() % 64]);
    return s;
}

// The issuer written into every XML; nome and ie match the fixed values in the TB_SPEDF_EMPRESA
// row that GerarBase inserts, and cnpj comes from the options.
struct Empresa {
    std::string cnpj;
    std::string nome = "MERCEARIA BOA VISTA LTDA";
    std::string ie = "111222333444";
};

// Builds the det elements numbered from 1, deriving product code and barcode from the position, so
// item 1 gets cProd "001037" and cEAN "7890000007919". nfce selects the NFC-e product tail
// (indTot) or the CF-e one (indRegra, vItem). Taxes use integer cents with truncation: a 1000-cent
// line gets vICMS 1.80, vPIS 0.16 and vCOFINS 0.76.
std::string Itens(const std::vector<Item>& itens, bool nfce) {
    std::string x;
    int n = 0;
    for (const Item& it : itens) {
        ++n;
        int total = it.quantidade * it.centavos;
        x += "<det nItem=\"" + std::to_string(n) + "\"><prod><cProd>" + Zeros(1000 + n * 37, 6) +
             "</cProd><cEAN>789" + Zeros(n * 7919 % 1000000000, 10) + "</cEAN><xProd>" + it.nome +
             "</xProd><NCM>19059090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>" +
             std::to_string(it.quantidade) + ".0000</qCom><vUnCom>" + Dinheiro(it.centavos) +
             "</vUnCom>";
        if (nfce)
            x += "<vProd>" + Dinheiro(total) + "</vProd><indTot>1</indTot></prod>";
        else
            x += "<vProd>" + Dinheiro(total) + "</vProd><indRegra>A</indRegra><vItem>" +
                 Dinheiro(total) + "</vItem></prod>";
        x += "<imposto><vItem12741>" + Dinheiro(total / 5) +
             "</vItem12741><ICMS><ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS>"
             "<vICMS>" +
             Dinheiro(total * 18 / 100) +
             "</vICMS></ICMS00></ICMS><PIS><PISAliq><CST>01</CST><vBC>" + Dinheiro(total) +
             "</vBC><pPIS>0.0165</pPIS><vPIS>" + Dinheiro(total * 165 / 10000) +
             "</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>" + Dinheiro(total) +
             "</vBC><pCOFINS>0.0760</pCOFINS><vCOFINS>" + Dinheiro(total * 760 / 10000) +
             "</vCOFINS></COFINSAliq></COFINS></imposto></det>";
    }
    return x;
}

// Builds the CF-e XML of one sale. cUF, cNF and cDV are cut from the key made by ChaveCfe at
// characters 0-1, 37-42 (the random code) and 43 (the check digit). hEmi is HHMMSS, made by
// deleting both colons from TextoHora. The signAC, QR code, digest, signature and certificate
// texts draw from sorteio in that order.
std::string XmlCfe(const Empresa& e, const std::string& chave, const std::string& serie, int numero,
                   Dia d, int hora, const std::vector<Item>& itens, int total,
                   std::mt19937& sorteio) {
    std::string data = Zeros(d.ano, 4) + Zeros(d.mes, 2) + Zeros(d.dia, 2);
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe" + chave +
        "\" versao=\"0.08\" versaoDadosEnt=\"0.08\" versaoSB=\"010000\"><ide><cUF>" +
        chave.substr(0, 2) + "</cUF><cNF>" + chave.substr(37, 6) +
        "</cNF><mod>59</mod><nserieSAT>" + serie + "</nserieSAT><nCFe>" + Zeros(numero, 6) +
        "</nCFe><dEmi>" + data + "</dEmi><hEmi>" + TextoHora(hora).erase(5, 1).erase(2, 1) +
        "</hEmi><cDV>" + chave.substr(43, 1) +
        "</cDV><tpAmb>1</tpAmb><CNPJ>16716114000172</CNPJ><signAC>" + Assinatura(sorteio, 344) +
        "</signAC><assinaturaQRCODE>" + Assinatura(sorteio, 344) +
        "</assinaturaQRCODE><numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>" + e.cnpj +
        "</CNPJ><xNome>" + e.nome +
        "</xNome><xFant>BOA VISTA</xFant><enderEmit><xLgr>RUA DAS "
        "FLORES</xLgr><nro>120</nro><xBairro>CENTRO</xBairro><xMun>SAO PAULO</xMun><CEP>01001000"
        "</CEP></enderEmit><IE>" +
        e.ie + "</IE><cRegTrib>3</cRegTrib><indRatISSQN>N</indRatISSQN></emit><dest/>" +
        Itens(itens, false) + "<total><ICMSTot><vICMS>" + Dinheiro(total * 18 / 100) +
        "</vICMS><vProd>" + Dinheiro(total) + "</vProd><vDesc>0.00</vDesc></ICMSTot><vCFe>" +
        Dinheiro(total) + "</vCFe></total><pgto><MP><cMP>01</cMP><vMP>" + Dinheiro(total) +
        "</vMP></MP><vTroco>0.00</vTroco></pgto></infCFe><Signature "
        "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"#CFe" +
        chave + "\"><DigestValue>" + Assinatura(sorteio, 44) +
        "</DigestValue></Reference></SignedInfo><SignatureValue>" + Assinatura(sorteio, 344) +
        "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + Assinatura(sorteio, 1400) +
        "</X509Certificate></X509Data></KeyInfo></Signature></CFe>";
    return x;
}

// chave is the cancellation's own key and chave_venda the key of the sale it cancels. Series and
// number are cut back out of chave at characters 22-30 and 31-36, matching ChaveCfe's layout, so
// they show the number that follows the sale's.
std::string XmlCfeCancelamento(const Empresa& e, const std::string& chave,
                               const std::string& chave_venda, Dia d, int hora, int total,
                               std::mt19937& sorteio) {
    std::string data = Zeros(d.ano, 4) + Zeros(d.mes, 2) + Zeros(d.dia, 2);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"CFe" + chave +
           "\" chCanc=\"CFe" + chave_venda + "\" versao=\"0.08\"><dEmi>" + data + "</dEmi><hEmi>" +
           TextoHora(hora).erase(5, 1).erase(2, 1) + "</hEmi><ide><cUF>" + chave.substr(0, 2) +
           "</cUF><cNF>" + chave.substr(37, 6) + "</cNF><mod>59</mod><nserieSAT>" +
           chave.substr(22, 9) + "</nserieSAT><nCFe>" + chave.substr(31, 6) + "</nCFe><cDV>" +
           chave.substr(43, 1) + "</cDV><CNPJ>16716114000172</CNPJ><signAC>" +
           Assinatura(sorteio, 344) + "</signAC><numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>" +
           e.cnpj + "</CNPJ><xNome>" + e.nome + "</xNome><IE>" + e.ie +
           "</IE></emit><dest/><total><vCFe>" + Dinheiro(total) +
           "</vCFe></total></infCFe><Signature "
           "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>" +
           Assinatura(sorteio, 344) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
           Assinatura(sorteio, 1400) + "</X509Certificate></X509Data></KeyInfo></Signature>" +
           "</CFeCanc>";
}

// Builds the NFC-e followed by its protNFe answer. cNF is characters 35-42 of the key from
// ChaveNfce, which hold the random code. dhEmi and dhRecbto share one timestamp such as
// "2024-03-05T08:00:00-03:00", and nProt is "135" followed by numero padded to 12 digits.
std::string XmlNfce(const Empresa& e, const std::string& chave, int serie, std::int64_t numero,
                    Dia d, int hora, const std::vector<Item>& itens, int total,
                    std::mt19937& sorteio) {
    std::string quando = TextoData(d) + "T" + TextoHora(hora) + "-03:00";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
           chave + "\" versao=\"4.00\"><ide><cUF>" + chave.substr(0, 2) + "</cUF><cNF>" +
           chave.substr(35, 8) + "</cNF><natOp>VENDA</natOp><mod>65</mod><serie>" +
           std::to_string(serie) + "</serie><nNF>" + std::to_string(numero) + "</nNF><dhEmi>" +
           quando +
           "</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>4</tpImp>"
           "<tpEmis>1</tpEmis><cDV>" +
           chave.substr(43, 1) +
           "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres>"
           "<procEmi>0</procEmi><verProc>1.0</verProc></ide><emit><CNPJ>" +
           e.cnpj + "</CNPJ><xNome>" + e.nome +
           "</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>120</nro><xBairro>CENTRO"
           "</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP>"
           "</enderEmit><IE>" +
           e.ie + "</IE><CRT>3</CRT></emit>" + Itens(itens, true) + "<total><ICMSTot><vBC>" +
           Dinheiro(total) + "</vBC><vICMS>" + Dinheiro(total * 18 / 100) + "</vICMS><vProd>" +
           Dinheiro(total) + "</vProd><vNF>" + Dinheiro(total) +
           "</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag>"
           "<tPag>01</tPag><vPag>" +
           Dinheiro(total) +
           "</vPag></detPag></pag></infNFe><infNFeSupl><qrCode>https://www.nfce.fazenda.sp.gov."
           "br/qrcode?p=" +
           chave + "|2|1|1|" + Assinatura(sorteio, 40) +
           "</qrCode></infNFeSupl><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
           "<SignatureValue>" +
           Assinatura(sorteio, 344) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
           Assinatura(sorteio, 1400) +
           "</X509Certificate></X509Data></KeyInfo></Signature></NFe><protNFe versao=\"4.00\">"
           "<infProt><tpAmb>1</tpAmb><chNFe>" +
           chave + "</chNFe><dhRecbto>" + quando + "</dhRecbto><nProt>135" +
           Zeros(numero % 1000000000000, 12) +
           "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
           "</protNFe></nfeProc>";
}

// The event Id is "ID110111" plus the key plus "01", the same pattern Documento uses for the file
// name. The protocol number takes one draw from sorteio before the signature draws.
std::string XmlNfceCancelamento(const Empresa& e, const std::string& chave, Dia d, int hora,
                                std::mt19937& sorteio) {
    std::string quando = TextoData(d) + "T" + TextoHora(hora) + "-03:00";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
           "versao=\"1.00\"><infEvento Id=\"ID110111" +
           chave + "01\"><cOrgao>" + chave.substr(0, 2) + "</cOrgao><tpAmb>1</tpAmb><CNPJ>" +
           e.cnpj + "</CNPJ><chNFe>" + chave + "</chNFe><dhEvento>" + quando +
           "</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00"
           "</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>"
           "135" +
           Zeros(sorteio() % 1000000000, 12) +
           "</nProt><xJust>DESISTENCIA DO CLIENTE NA HORA DO PAGAMENTO</xJust></detEvento>"
           "</infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>" +
           Assinatura(sorteio, 344) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
           Assinatura(sorteio, 1400) +
           "</X509Certificate></X509Data></KeyInfo></Signature></evento><retEvento "
           "versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>135</cStat><xMotivo>Evento "
           "registrado e vinculado a NF-e</xMotivo><chNFe>" +
           chave + "</chNFe><tpEvento>110111</tpEvento></infEvento></retEvento></procEventoNFe>";
}

// Several columns share a parameter: :DATA also fills VENCIMENTO, :VALOR fills the gross,
// down-payment and net values, :CUPON fills CUPON, DAV_ECF_COO, COO and CCF, :ULT both update
// timestamps and :MD5 both hash columns. Inserir and SemDocumento each set all 25 parameters, so a
// parameter added here must be set in both.
const char* const kInsertVenda =
    "insert into TBVENDAS (COD, DATA, HORA, CLIENTE, VENDEDOR, TIPO, VENCIMENTO, VALORBRUTO, "
    "DESCONTO, COMISSAO, ENTRADA, VALORLIQUIDO, CANCELADA, COMISSAOPAGA, CONTACORRENTE, VENCIDA, "
    "CUPON, CAIXA, NOME, EMPRESA, DT, SERVIDOR, DT_CANCELA, HR_CANCELA, DAV_NUM, DAV_STATUS, "
    "DAV_ECF_MODELO, DAV_ECF_MARCA, DAV_ECF_COO, DAV_TIPO, DOC_TIPO, DAV_IMPRESSO, DOC, "
    "TIPOPESSOA, NUM_CCF, ECF, COO, ULT_ATLZ, ULT_ATLZ_LOC, MODELO, MESCLADO, MD5, MD5VENDA, CCF, "
    "ECFCX, CHAVE_DOC, XML, XML_PATH, NUMDOC, XML_CANCEL, XML_C_PATH, CONTINGENCIA, CHAVE_CANCEL) "
    "values (:COD, :DATA, :HORA, '00000001', '00000002', :TIPO, :DATA, :VALOR, 0, 0, :VALOR, "
    ":VALOR, :CANCELADA, 'N', 'N', 'N', :CUPON, :CAIXA, 'CONSUMIDOR FINAL', '00000001', 'N', "
    "'N', :DT_CANCELA, :HR_CANCELA, null, null, :DAV_ECF_MODELO, :MARCA, :CUPON, null, 'V', "
    "'S', null, 'F', :NUM_CCF, :ECF, :CUPON, :ULT, :ULT, :MODELO, 'N', :MD5, :MD5, :CUPON, "
    ":ECFCX, :CHAVE_DOC, :XML, :XML_PATH, :NUMDOC, :XML_CANCEL, :XML_C_PATH, 'N', "
    ":CHAVE_CANCEL)";

// Holds references to the options and the transaction, so both must outlive it. Gerar returns
// counters gathered across all terminals, and a second call would add to them and continue the row
// codes.
class Gerador {
  public:
    Gerador(const Opcoes& o, fb::Transaction& t) : o_(o), t_(t), ins_(t, "insert") {
        empresa_.cnpj = o.cnpj;
        ins_.SetSql(kInsertVenda);
    }

    Resumo Gerar() {
        for (int terminal = 0; terminal < o_.terminais; ++terminal)
            Terminal(terminal);
        return resumo_;
    }

  private:
    // One document row: its date and time, kind and flags, terminal id, key, XML and path, the
    // same three for a cancellation, the printed number and the total in cents.
    struct Linha {
        Dia dia;
        int hora = 0;
        bool nfce = false;
        bool tipo_nulo = false;
        bool cancelada = false;
        std::string terminal;
        int caixa = 0;
        std::string chave, xml, caminho;
        std::string chave_cancel, xml_cancel, caminho_cancel;
        std::string numero;
        int total = 0;
    };

    // Even terminals issue CF-e under a 9-digit SAT series and odd ones issue NFC-e under series
    // terminal/2+1, shown as 3 digits, so terminal 3 is "002"; caixa is terminal+1. fora is 1 for
    // 10 documents, 2 for 40 and 3 from 60 on. In-month row i gets day offset
    // (i-fora)*dias/documentos, so 60 documents in a 30-day month give two per day.
    void Terminal(int terminal) {
        bool nfce = terminal % 2 == 1;
        int caixa = terminal + 1;
        std::string serie_sat = Zeros(900004019 + terminal * 1117, 9);
        int serie_nfce = terminal / 2 + 1;
        std::string id = nfce ? Zeros(serie_nfce, 3) : serie_sat;
        resumo_.terminais.push_back(id);
        std::int64_t numero = nfce ? 41000 + terminal * 10 : 1200 + terminal * 10;
        Dia inicio{o_.ano, o_.mes, 1};
        int dias = DiasDoMes(o_.mes, o_.ano);
        // A few documents before and after the month, so the period filter has work to do.
        const int fora = std::min(3, std::max(1, o_.documentos / 20));
        int total_linhas = o_.documentos + 2 * fora;
        for (int i = 0; i < total_linhas; ++i) {
            Linha l;
            l.nfce = nfce;
            l.caixa = caixa;
            l.terminal = id;
            bool antes = i < fora, depois = i >= fora + o_.documentos;
            // Rows before the month take its last fora days, so with fora 3 row 0 falls three days
            // before the 1st; rows after it start on the 1st of the next month, which is where
            // offset dias from the 1st lands.
            if (antes)
                l.dia = Deslocar(inicio, -(fora - i));
            else if (depois)
                l.dia = Deslocar(inicio, dias + (i - fora - o_.documentos));
            else
                l.dia = Deslocar(inicio, static_cast<int>(static_cast<long long>(i - fora) * dias /
                                                          o_.documentos));
            // The time of day is drawn from 08:00:00 up to 19:59:59.
            l.hora = 8 * 3600 + static_cast<int>(sorteio_() % (12 * 3600));
            // Gaps: now and then a number is skipped, as when a document is lost.
            if (i > 0 && sorteio_() % 150 == 0)
                numero += 1 + static_cast<int>(sorteio_() % 3);
            // posicao counts in-month rows from 0. TIPO is null at positions 125, 375, 625 and so
            // on, and cancellations fall at 17, 57, 97 and so on; the two never coincide, since
            // 125+250k always leaves 5, 15, 25 or 35 modulo 40.
            int posicao = i - fora;
            l.tipo_nulo = !antes && !depois && posicao % 250 == 125;
            l.cancelada = !antes && !depois && posicao % 40 == 17;
            // Documento draws from sorteio_ before Inserir does, and gets numero before the
            // increments below, so this order fixes the generated data.
            Documento(l, numero);
            ++numero;
            if (l.cancelada && !nfce)
                ++numero;  // the cancellation CF-e takes the next number
            Inserir(l);
            if (antes || depois)
                ++resumo_.fora_do_periodo;
            else
                ++resumo_.vendas;
            resumo_.canceladas += l.cancelada ? 1 : 0;
            resumo_.tipo_nulo += l.tipo_nulo ? 1 : 0;
            // Rows 25, 75, 125 and so on, in or out of the month, are each followed by a sale
            // without a document on the same day and till.
            if (i % 50 == 25)
                SemDocumento(l.dia, caixa);
            // Commits every 5000 document rows counted across all terminals; SemDocumento rows do
            // not add to linhas_.
            if (++linhas_ % 5000 == 0)
                t_.CommitRetaining();
        }
    }

    // Draws 1 to 6 items, each with a product from kProdutos, a quantity of 1 to 4 and a unit
    // price of 199 to 4998 cents, and returns their sum in total.
    std::vector<Item> Sortear(int& total) {
        std::vector<Item> itens;
        int n = 1 + static_cast<int>(sorteio_() % 6);
        total = 0;
        for (int k = 0; k < n; ++k) {
            Item it{kProdutos[sorteio_() % std::size(kProdutos)],
                    1 + static_cast<int>(sorteio_() % 4),
                    199 + static_cast<int>(sorteio_() % 4800)};
            total += it.quantidade * it.centavos;
            itens.push_back(it);
        }
        return itens;
    }

    // Fills the key, XML, path and printed number of l, and the cancellation fields when
    // l.cancelada is set. CF-e keys keep only the last six digits of numero, and the cancellation
    // XML is timed two minutes after the sale.
    void Documento(Linha& l, std::int64_t numero) {
        int total = 0;
        std::vector<Item> itens = Sortear(total);
        l.total = total;
        int codigo = static_cast<int>(sorteio_() % 1000000);
        if (!l.nfce) {
            l.chave = ChaveCfe(o_.cnpj, l.dia.ano, l.dia.mes, l.terminal, static_cast<int>(numero),
                               codigo);
            l.xml = XmlCfe(empresa_, l.chave, l.terminal, static_cast<int>(numero), l.dia, l.hora,
                           itens, total, sorteio_);
            l.caminho = "C:\\Mercanta\\CFe\\Vendas\\AD" + l.chave + ".xml";
            l.numero = Zeros(numero, 6);
            if (l.cancelada) {
                // Uses numero+1, the number Terminal skips after a cancelled CF-e.
                l.chave_cancel =
                    ChaveCfe(o_.cnpj, l.dia.ano, l.dia.mes, l.terminal,
                             static_cast<int>(numero + 1), static_cast<int>(sorteio_() % 1000000));
                l.xml_cancel = XmlCfeCancelamento(empresa_, l.chave_cancel, l.chave, l.dia,
                                                  l.hora + 120, total, sorteio_);
                l.caminho_cancel =
                    "C:\\Mercanta\\CFe\\Cancelamentos\\ADC" + l.chave_cancel + ".xml";
            }
        } else {
            // On NFC-e terminals the id is the 3-digit series, so it parses back to the number,
            // e.g. "002" gives 2.
            int serie = std::stoi(l.terminal);
            l.chave = ChaveNfce(o_.cnpj, l.dia.ano, l.dia.mes, serie, numero,
                                static_cast<int>(sorteio_() % 100000000));
            l.xml =
                XmlNfce(empresa_, l.chave, serie, numero, l.dia, l.hora, itens, total, sorteio_);
            l.caminho = "C:\\Mercanta\\NFCe\\Autorizadas\\" + l.chave + "-nfe.xml";
            l.numero = std::to_string(numero);
            if (l.cancelada) {
                // An NFC-e is cancelled by an event on its own key.
                l.chave_cancel = l.chave;
                l.xml_cancel =
                    XmlNfceCancelamento(empresa_, l.chave, l.dia, l.hora + 120, sorteio_);
                l.caminho_cancel =
                    "C:\\Mercanta\\NFCe\\Canceladas\\110111" + l.chave + "01-procEventoNFe.xml";
            }
        }
    }

    // 32 random uppercase hex characters drawn from sorteio_, not computed from the row.
    std::string Md5() {
        static const char hex[] = "0123456789ABCDEF";
        std::string s;
        for (int i = 0; i < 32; ++i)
            s.push_back(hex[sorteio_() % 16]);
        return s;
    }

    // codigo_ is shared with SemDocumento, so COD gives every row in the table a distinct,
    // increasing 8-digit code, and NUM_CCF carries the same value.
    void Inserir(const Linha& l) {
        ++codigo_;
        ins_.SetString("COD", Zeros(codigo_, 8));
        ins_.SetString("DATA", TextoData(l.dia));
        ins_.SetString("HORA", TextoHora(l.hora));
        if (l.tipo_nulo)
            ins_.SetNull("TIPO");
        else
            ins_.SetString("TIPO", "VENDA");
        ins_.SetString("VALOR", Dinheiro(l.total));
        ins_.SetString("CANCELADA", l.cancelada ? "S" : "N");
        ins_.SetString("CUPON", l.numero);
        ins_.SetString("CAIXA", Zeros(l.caixa, 3));
        if (l.cancelada) {
            ins_.SetString("DT_CANCELA", TextoData(l.dia));
            // Two minutes after the sale, clamped to 23:59:59 so it stays a valid time of day.
            ins_.SetString("HR_CANCELA", TextoHora(std::min(l.hora + 120, 86399)));
        } else {
            ins_.SetNull("DT_CANCELA");
            ins_.SetNull("HR_CANCELA");
        }
        ins_.SetString("DAV_ECF_MODELO", l.nfce ? "NFCE" : "MFE");
        ins_.SetString("MARCA", l.nfce ? "NFCE" : "SAT");
        ins_.SetInteger("NUM_CCF", codigo_);
        // The export's update fills ECF; a row it skips (null TIPO) has its terminal already.
        if (l.tipo_nulo)
            ins_.SetString("ECF", l.terminal);
        else
            ins_.SetNull("ECF");
        ins_.SetString("ULT", TextoData(l.dia) + " " + TextoHora(l.hora));
        ins_.SetString("MODELO", l.nfce ? "60" : "59");
        ins_.SetString("MD5", Md5());
        ins_.SetInteger("ECFCX", l.caixa);
        ins_.SetString("CHAVE_DOC", l.chave);
        ins_.SetBlob("XML", l.xml);
        ins_.SetString("XML_PATH", l.caminho);
        ins_.SetString("NUMDOC", l.numero);
        // The cancellation key, XML and path are filled only for cancelled rows and are nulled for
        // every other row.
        if (l.cancelada) {
            ins_.SetBlob("XML_CANCEL", l.xml_cancel);
            ins_.SetString("XML_C_PATH", l.caminho_cancel);
            ins_.SetString("CHAVE_CANCEL", l.chave_cancel);
        } else {
            ins_.SetNull("XML_CANCEL");
            ins_.SetNull("XML_C_PATH");
            ins_.SetNull("CHAVE_CANCEL");
        }
        ins_.ExecSQL();
    }

    // A sale recorded without an electronic document (an order taken at the counter).
    void SemDocumento(Dia dia, int caixa) {
        // Takes the next code exactly as Inserir does. The time is fixed at noon, the value at
        // 10.50, TIPO is PEDIDO and MODELO 2D, and every document, number and ECF column is null.
        ++codigo_;
        ins_.SetString("COD", Zeros(codigo_, 8));
        ins_.SetString("DATA", TextoData(dia));
        ins_.SetString("HORA", "12:00:00");
        ins_.SetString("TIPO", "PEDIDO");
        ins_.SetString("VALOR", "10.50");
        ins_.SetString("CANCELADA", "N");
        ins_.SetNull("CUPON");
        ins_.SetString("CAIXA", Zeros(caixa, 3));
        ins_.SetNull("DT_CANCELA");
        ins_.SetNull("HR_CANCELA");
        ins_.SetString("DAV_ECF_MODELO", "DAV");
        ins_.SetNull("MARCA");
        ins_.SetNull("NUM_CCF");
        ins_.SetNull("ECF");
        ins_.SetString("ULT", TextoData(dia) + " 12:00:00");
        ins_.SetString("MODELO", "2D");
        ins_.SetString("MD5", Md5());
        ins_.SetInteger("ECFCX", caixa);
        ins_.SetNull("CHAVE_DOC");
        ins_.SetNull("XML");
        ins_.SetNull("XML_PATH");
        ins_.SetNull("NUMDOC");
        ins_.SetNull("XML_CANCEL");
        ins_.SetNull("XML_C_PATH");
        ins_.SetNull("CHAVE_CANCEL");
        ins_.ExecSQL();
        ++resumo_.sem_documento;
    }

    const Opcoes& o_;
    fb::Transaction& t_;
    fb::Query ins_;
    Empresa empresa_;
    std::mt19937 sorteio_{20160131};
    Resumo resumo_;
    // The last row code handed out; the first row gets 1, written as "00000001".
    int codigo_ = 0;
    // Document rows written so far, used only to pace the periodic commits.
    int linhas_ = 0;
};

// Removes a half-made database unless told the work is done.
class Desfazer {
  public:
    explicit Desfazer(fs::path arquivo) : arquivo_(std::move(arquivo)) {}
    // The error_code overload of remove makes a failed deletion silent instead of throwing from a
    // destructor.
    ~Desfazer() {
        if (!pronto_) {
            std::error_code ec;
            fs::remove(arquivo_, ec);
        }
    }
    // Call only after the last commit and disconnect; until then, leaving scope deletes the file.
    void Pronto() { pronto_ = true; }

  private:
    fs::path arquivo_;
    bool pronto_ = false;
};

// Refuses an existing file, so a run never overwrites a database; otherwise it creates the file at
// its absolute path with the WIN1252 character set.
void CriarNovo(fb::Database& db, const fs::path& arquivo) {
    if (fs::exists(arquivo))
        throw platform::Error("o arquivo \"" + arquivo.string() + "\" já existe; nada foi gerado");
    fb::ConnectParams p;
    p.database = fs::absolute(arquivo).string();
    // A sample database is filled in one go: pages need not reach the disk one by one.
    db.Create(p, "WIN1252", false);
}

}  // namespace

// Reads flag-value pairs. Every flag takes a value, so a flag given last fails, and a repeated
// flag keeps its last value. --mes must be exactly MM/AAAA: "03/2024" gives month 3 and year 2024,
// while "3/2024" fails on length. --saida and --mes are required, and an empty --saida counts as
// missing.
Opcoes LerArgumentos(const std::vector<std::string>& argumentos) {
    Opcoes o;
    bool tem_mes = false;
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        const std::string& a = argumentos[i];
        if (i + 1 >= argumentos.size())
            Falha("opção sem valor ou desconhecida: " + a);
        const std::string& v = argumentos[++i];
        if (a == "--saida") {
            o.saida = v;
        } else if (a == "--mes") {
            if (v.size() != 7 || v[2] != '/')
                Falha("--mes: use MM/AAAA, não \"" + v + "\"");
            o.mes = Numero(v.substr(0, 2), "--mes", 1, 12);
            o.ano = Numero(v.substr(3), "--mes", 2000, 2099);
            tem_mes = true;
        } else if (a == "--terminais") {
            o.terminais = Numero(v, a, 1, 99);
        } else if (a == "--documentos") {
            o.documentos = Numero(v, a, 1, 900000);
        } else if (a == "--cnpj") {
            if (v.size() != 14 || v.find_first_not_of("0123456789") != std::string::npos)
                Falha("--cnpj: são 14 dígitos, não \"" + v + "\"");
            o.cnpj = v;
        } else if (a == "--auxiliar") {
            o.auxiliar = fs::path(v);
        } else {
            Falha("opção desconhecida: " + a);
        }
    }
    if (o.saida.empty() || !tem_mes)
        Falha("--saida e --mes são obrigatórios");
    return o;
}

// Modulo-11 check digit with weights 2 to 9 from the right, restarting at 2 after 9. A remainder
// of 0 or 1 gives 0; otherwise the digit is 11 minus the remainder. Example: "12" gives 2*2 + 1*3
// = 7, remainder 7, digit 4. Every character must be a digit.
char DigitoChave(std::string_view chave43) {
    int peso = 2, soma = 0;
    for (auto it = chave43.rbegin(); it != chave43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    int resto = soma % 11;
    return static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
}

// The 44-character layout: a 2-character prefix, year mod 100 and month, the 14-digit CNPJ, model
// 59, the SAT series, a 6-digit number, a 6-digit code and then the check digit. serie_sat must be
// 9 characters for the offsets the XML builders cut to hold.
std::string ChaveCfe(std::string_view cnpj, int ano, int mes, std::string_view serie_sat,
                     int numero, int codigo) {
    std::string k = "35" + Zeros(ano % 100, 2) + Zeros(mes, 2) + std::string(cnpj) + "59" +
                    std::string(serie_sat) + Zeros(numero % 1000000, 6) +
                    Zeros(codigo % 1000000, 6);
    return k + DigitoChave(k);
}

// Same layout idea with model 65, a 3-digit series, a 9-digit number, a fixed "1" and an 8-digit
// code before the check digit; fields that are too long keep only their low digits.
std::string ChaveNfce(std::string_view cnpj, int ano, int mes, int serie, std::int64_t numero,
                      int codigo) {
    std::string k = "35" + Zeros(ano % 100, 2) + Zeros(mes, 2) + std::string(cnpj) + "65" +
                    Zeros(serie % 1000, 3) + Zeros(numero % 1000000000, 9) + "1" +
                    Zeros(codigo % 100000000, 8);
    return k + DigitoChave(k);
}

// Creates the company and sales tables with indexes on DATA and ECF, and commits the definitions
// before any row is written.
void CriarTabelasVendas(fb::Transaction& t) {
    Executar(t,
             "create table TB_SPEDF_EMPRESA (ID integer not null primary key, COD_VER integer, "
             "COD_FIN integer, NOME_EMPRESA varchar(100), CNPJ varchar(14), CPF varchar(11), "
             "UF varchar(2), IE varchar(14), COD_MUNICIPIO integer, IM varchar(20), "
             "SUFRAMA varchar(9), IND_PERFILA char(1), IND_ATV integer, FANTASIA varchar(60), "
             "CEP varchar(8), ENDERECO varchar(60), NUMERO varchar(4), BAIRRO varchar(30), "
             "COMPLEMENTO varchar(50), FONE varchar(11), FAX varchar(11), EMAIL varchar(40))");
    Executar(t,
             "create table TBVENDAS (COD char(8) not null primary key, DATA date, HORA time, "
             "CLIENTE char(8), VENDEDOR char(8), TIPO varchar(15), VENCIMENTO date, "
             "VALORBRUTO numeric(18,3), DESCONTO numeric(18,3), COMISSAO numeric(18,3), "
             "ENTRADA numeric(18,3), VALORLIQUIDO numeric(18,3), CANCELADA char(1), "
             "COMISSAOPAGA char(1), CONTACORRENTE char(1), VENCIDA char(1), CUPON varchar(12), "
             "CAIXA varchar(8), NOME varchar(50), EMPRESA varchar(8), DT varchar(1), "
             "SERVIDOR varchar(1), DT_CANCELA date, HR_CANCELA time, DAV_NUM varchar(10), "
             "DAV_STATUS varchar(1), DAV_ECF_MODELO varchar(20), DAV_ECF_MARCA varchar(10), "
             "DAV_ECF_COO varchar(10), DAV_TIPO varchar(10), DOC_TIPO char(1), "
             "DAV_IMPRESSO char(1), DOC varchar(15), TIPOPESSOA char(1), NUM_CCF integer, "
             "ECF varchar(20), COO varchar(8), ULT_ATLZ timestamp, ULT_ATLZ_LOC timestamp, "
             "MODELO varchar(2), MESCLADO char(1), MD5 varchar(32), MD5VENDA varchar(32), "
             "CCF varchar(10), ECFCX integer, CHAVE_DOC varchar(44), XML blob sub_type 0, "
             "XML_PATH varchar(256), NUMDOC varchar(10), XML_CANCEL blob sub_type 0, "
             "XML_C_PATH varchar(256), CONTINGENCIA varchar(1), CHAVE_CANCEL varchar(44))");
    Executar(t, "create index IX_TBVENDAS_DATA on TBVENDAS (DATA)");
    Executar(t, "create index IX_TBVENDAS_ECF on TBVENDAS (ECF)");
    t.Commit();
}

void CriarTabelaVersoes(fb::Transaction& t) {
    Executar(t,
             "create table TBVERSOES (ID integer not null primary key, SISTEMA varchar(30) not "
             "null, PACOTE varchar(30), VERSAO varchar(20), DATA timestamp, EXE blob sub_type 0)");
    t.Commit();
}

// The auxiliary file is checked first, so if it already exists the run stops before a main
// database is made. The main database lives in its own block, so it is closed before the auxiliary
// one is made; if that later step fails, the main file stays.
Resumo GerarBase(const Opcoes& o) {
    if (o.auxiliar && fs::exists(*o.auxiliar))
        throw platform::Error("o arquivo \"" + o.auxiliar->string() +
                              "\" já existe; nada foi gerado");
    Resumo resumo;
    {
        fb::Database db;
        CriarNovo(db, o.saida);
        // The guard is made only after CriarNovo succeeds, so a file that existed beforehand is
        // never deleted.
        Desfazer desfazer(o.saida);
        fb::Transaction t(db);
        CriarTabelasVendas(t);
        fb::Query emp(t);
        emp.SetSql(
            "insert into TB_SPEDF_EMPRESA (ID, COD_VER, COD_FIN, NOME_EMPRESA, CNPJ, UF, IE, "
            "COD_MUNICIPIO, IND_PERFILA, IND_ATV, FANTASIA, CEP, ENDERECO, NUMERO, BAIRRO, FONE, "
            "EMAIL) values (1, 10, 0, 'MERCEARIA BOA VISTA LTDA', :CNPJ, 'SP', '111222333444', "
            "3550308, 'A', 1, 'BOA VISTA', '01001000', 'RUA DAS FLORES', '120', 'CENTRO', "
            "'1133334444', 'contato@boavista.com.br')");
        emp.SetString("CNPJ", o.cnpj);
        emp.ExecSQL();
        Gerador gerador(o, t);
        resumo = gerador.Gerar();
        // The commit and disconnect come before Pronto, so a failure at any point up to here
        // removes the half-made file.
        t.Commit();
        db.Disconnect();
        desfazer.Pronto();
    }
    if (o.auxiliar)
        GerarAuxiliar(*o.auxiliar);
    return resumo;
}

// Follows the same steps as the main database: refuse an existing file, create it, and guard it
// until its rows are committed.
void GerarAuxiliar(const fs::path& arquivo) {
    fb::Database db;
    CriarNovo(db, arquivo);
    Desfazer desfazer(arquivo);
    fb::Transaction t(db);
    CriarTabelaVersoes(t);
    // One row per update package; the packages of one product share its name.
    struct Pacote {
        const char* sistema;
        const char* pacote;
    };
    const Pacote pacotes[] = {{"Mercanta", "Mercanta"}, {"Tamboro", "TAMBORO"},
                              {"Tamboro", "TAMBORO10"}, {"Tamboro", "TAMBORO15"},
                              {"Tamboro", "TAMBORO30"}, {"Pelorim", "Pelorim"}};
    fb::Query q(t);
    q.SetSql(
        "insert into TBVERSOES (ID, SISTEMA, PACOTE, VERSAO, DATA) values (:ID, :SISTEMA, "
        ":PACOTE, '1.0.0', current_timestamp)");
    // IDs run from 1 to 6 in table order; each row gets version 1.0.0 and the current timestamp,
    // and EXE stays null.
    int id = 0;
    for (const Pacote& p : pacotes) {
        q.SetInteger("ID", ++id);
        q.SetString("SISTEMA", p.sistema);
        q.SetString("PACOTE", p.pacote);
        q.ExecSQL();
    }
    t.Commit();
    db.Disconnect();
    desfazer.Pronto();
}

}  // namespace gerarbase
