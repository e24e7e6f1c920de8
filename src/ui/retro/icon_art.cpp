// The letter-art pictures of the retro look: 16 rows of 16 letters each (letter_color gives the
// colours; "." is clear). The order of the table fixes each picture's atlas cell.

#include "ui/retro/icons.h"

namespace tarvek::ui::retro {

namespace {

// One row of letters per line.
// clang-format off
// play (drawn as the pointer arrow)
const char* const kE140[16] = {
    "................",
    "...KK...........",
    "...KLK..........",
    "...KLLK.........",
    "...KLLLK........",
    "...KLLLLK.......",
    "...KLLLLLK......",
    "...KLLLLLLK.....",
    "...KLLLLLLgK....",
    "...KLLLLLgK.....",
    "...KLLLLgK......",
    "...KLLLgK.......",
    "...KLLgK........",
    "...KLgK.........",
    "...KgK..........",
    "...KK...........",
};
// square
const char* const kE16B[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// undo-2
const char* const kE2A1[16] = {
    "................",
    "................",
    ".....bb.........",
    "....bb..........",
    "...bb...........",
    "..bbbbbbbbb.....",
    "..bbbbbbbbbbb...",
    "...bb.......b...",
    "....bb......bb..",
    ".....bb......b..",
    ".............b..",
    "............bb..",
    "...........bb...",
    ".......bbbbb....",
    "................",
    "................",
};
// file-plus
const char* const kE0CD[16] = {
    "................",
    "..KKKKKKKKK.....",
    "..KWWWWWWKKK....",
    "..KWWWWWWKWKK...",
    "..KWWWWWWKWWKK..",
    "..KWWWWWWKKKKK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWKKKKWWWK..",
    "..KWWWKKKKWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KKKKKKKKKKKK..",
    "................",
};
// folder-open
const char* const kE247[16] = {
    "................",
    "..KKKK..........",
    ".KKKKKK.........",
    ".KYYYYKKKKKKK...",
    ".KYYYYYKKKKKKK..",
    ".KYYYYYYYYYYYK..",
    ".KYYYKKKKKKKKKK.",
    ".KYYKKYYYYYYYYK.",
    ".KYYKYYYYYYYYYK.",
    ".KYKKYYYYYYYYYK.",
    ".KYYYYYYYYYYYKK.",
    ".KYYYYYYYYYYYK..",
    ".KYYYYYYYYYYYK..",
    ".KKKKKKKKKKKKK..",
    "................",
    "................",
};
// save
const char* const kE151[16] = {
    "................",
    "...bbbbbbbb.....",
    "..bbbbbbbbbb....",
    ".bbBbBBBBBBbb...",
    ".bbBbBBBBBBBbb..",
    ".bbBbbbbbbbBBbb.",
    ".bbBBBBBBBBBBbb.",
    ".bbBBBBBBBBBBbb.",
    ".bbBbbbbbbbbBbb.",
    ".bbBbBBBBBBbBbb.",
    ".bbBbBBBBBBbBbb.",
    ".bbBbBBBBBBbBbb.",
    ".bbBbBBBBBBbBbb.",
    "..bbbbbbbbbbbb..",
    "...bbbbbbbbbb...",
    "................",
};
// sun
const char* const kE17C[16] = {
    "................",
    ".......yy.......",
    ".......yy.......",
    "...y........y...",
    "....y......y....",
    "......yyyy......",
    ".....yyYYyy.....",
    ".yy..yYYYYy..yy.",
    ".yy..yYYYYy..yy.",
    ".....yyYYyy.....",
    "......yyyy......",
    "....y......y....",
    "...y........y...",
    ".......yy.......",
    ".......yy.......",
    "................",
};
// moon
const char* const kE122[16] = {
    "................",
    ".......b........",
    "....bbbbb.......",
    "...bbYYb........",
    "..bbYYYb........",
    "..bYYYYb........",
    "..bYYYYbb.......",
    ".bbYYYYYbb...b..",
    ".bbYYYYYYbbbbbb.",
    "..bYYYYYYYYYYb..",
    "..bYYYYYYYYYYb..",
    "..bbYYYYYYYYbb..",
    "...bbYYYYYYbb...",
    "....bbbbbbbb....",
    ".......bb.......",
    "................",
};
// panel-left
const char* const kE12E[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    ".KKWWKKWWWWWWKK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// panel-bottom
const char* const kE431[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKKKKKKKKKKKKK.",
    ".KKKKKKKKKKKKKK.",
    ".KKWWWWWWWWWWKK.",
    ".KKWWWWWWWWWWKK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// x
const char* const kE1B2[16] = {
    "................",
    "................",
    "................",
    "................",
    "....r......r....",
    ".....r....r.....",
    "......r..r......",
    ".......rr.......",
    ".......rr.......",
    "......r..r......",
    ".....r....r.....",
    "....r......r....",
    "................",
    "................",
    "................",
    "................",
};
// check
const char* const kE070[16] = {
    "................",
    "................",
    "................",
    ".............g..",
    "............gg..",
    "...........gg...",
    "..........gg....",
    "..g......gg.....",
    "..gg....gg......",
    "...gg..gg.......",
    "....gggg........",
    ".....gg.........",
    "................",
    "................",
    "................",
    "................",
};
// trash-2
const char* const kE18E[16] = {
    "................",
    ".....KKKKKK.....",
    ".....KSSSSK.....",
    "..KKKKKKKKKKKK..",
    "..KKKKKKKKKKKK..",
    "...KSSSSSSSSK...",
    "...KSSSSSSSSK...",
    "...KSSKSSKSSK...",
    "...KSSKSSKSSK...",
    "...KSSKSSKSSK...",
    "...KSSKSSKSSK...",
    "...KSSKSSKSSK...",
    "...KSSSSSSSSK...",
    "...KSSSSSSSSK...",
    "...KKKKKKKKKK...",
    "................",
};
// search
const char* const kE155[16] = {
    "................",
    "......bb........",
    "....bbbbbbb.....",
    "...bbCCCCCbb....",
    "..bbCCCCCCCbb...",
    "..bCCCCCCCCCb...",
    ".bbCCCCCCCCCb...",
    ".bbCCCCCCCCCb...",
    "..bCCCCCCCCCb...",
    "..bCCCCCCCCCb...",
    "..bbCCCCCCCb....",
    "...bbCCCCCbb....",
    "....bbbbbb..b...",
    ".............b..",
    "................",
    "................",
};
// settings
const char* const kE158[16] = {
    "................",
    "......KKKK......",
    "......KSSK......",
    "...KKKKSSKKKK...",
    "..KKKKSSSSKKKK..",
    ".KKSSSSKKSSSSKK.",
    "..KSSSKKKKSSSK..",
    "...KSKKSSKKSK...",
    "...KSKKSSKKSK...",
    "..KSSSKKKKSSSK..",
    ".KKSSSSKKSSSSKK.",
    "..KKKKSSSSKKKK..",
    "...KKKKSSKKKK...",
    "......KSSK......",
    "......KKKK......",
    "................",
};
// sliders-horizontal
const char* const kE29A[16] = {
    "................",
    ".........K......",
    ".........K......",
    ".KKKKKK..KKKKKK.",
    ".........K......",
    "................",
    ".....K..........",
    "..KKKK..KKKKKK..",
    "..KKKK..KKKKKK..",
    ".....K..........",
    "................",
    "..........K.....",
    ".KKKKKKKK.KKKKK.",
    "..........K.....",
    "..........K.....",
    "................",
};
// mouse-pointer-2
const char* const kE1C3[16] = {
    "................",
    "..K.............",
    ".KKKKK..........",
    "..K..KKK........",
    "..K....KKKK.....",
    "..KK......KKK...",
    "...K........KKK.",
    "...KK........KK.",
    "....K......KKK..",
    "....K....KKK....",
    "....KK...K......",
    ".....K..KK......",
    ".....KK.K.......",
    "......KKK.......",
    "......KK........",
    "................",
};
// spline
const char* const kE38F[16] = {
    "................",
    "............K...",
    "...........KKK..",
    "........KKKK.KK.",
    "......KKK..KKK..",
    ".....KK.........",
    "....KK..........",
    "....K...........",
    "...KK...........",
    "...K............",
    "...K............",
    "..KKK...........",
    ".KK.K...........",
    "..KKK...........",
    "...K............",
    "................",
};
// tag
const char* const kE183[16] = {
    "................",
    ".yyyyyyyy.......",
    ".yYYYYYYyy......",
    ".yYYYYYYYyy.....",
    ".yYYyyYYYYyy....",
    ".yYYyyYYYYYyy...",
    ".yYYYYYYYYYYyy..",
    ".yYYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYYy.",
    "..yyYYYYYYYYYYy.",
    "...yyYYYYYYYYy..",
    "....yyYYYYYYy...",
    ".....yyYYYYy....",
    "......yyYYy.....",
    ".......yyy......",
    "................",
};
// zap
const char* const kE1B4[16] = {
    "................",
    "........yyy.....",
    ".......yyYy.....",
    "......yyYYy.....",
    ".....yyYYyy.....",
    "....yyYYYy......",
    "...yyYYYYyyyy...",
    "..yyYYYYYYYYyy..",
    "..yyYYYYYYYYyy..",
    "...yyyyYYYYyy...",
    "......yYYYyy....",
    ".....yyYYyy.....",
    ".....yYYyy......",
    ".....yYyy.......",
    ".....yyy........",
    "................",
};
// activity
const char* const kE038[16] = {
    "................",
    ".....rr.........",
    ".....rr.........",
    ".....rr.........",
    "....rrrr........",
    "....r..r........",
    "....r..r........",
    ".rrrr..rr...rrr.",
    ".rrr...rr..rrrr.",
    "........r..r....",
    "........r..r....",
    "........rrrr....",
    ".........rr.....",
    ".........rr.....",
    ".........rr.....",
    "................",
};
// audio-waveform
const char* const kE560[16] = {
    "................",
    "........ggg.....",
    ".......gg.g.....",
    "..gggg.gg.g.....",
    "..g..g.gg.g.....",
    "..g..g.gg.g.....",
    "..g..g.gg.g.....",
    "..g..g.gg.g..gg.",
    ".gg..g.gg.g..g..",
    ".....g.gg.g..g..",
    ".....g.gg.g..g..",
    ".....g.gg.g..g..",
    ".....g.gg.gggg..",
    ".....g.gg.......",
    ".....ggg........",
    "................",
};
// chart-spline
const char* const kE612[16] = {
    "................",
    "................",
    ".bb.............",
    ".bb..........b..",
    ".bb.........bb..",
    ".bb....b....b...",
    ".bb...bbb..bb...",
    ".bb..b..bbbb....",
    ".bb..b...bb.....",
    ".bb.bb..........",
    ".bb.b...........",
    ".bb.............",
    ".bb.............",
    "..bbbbbbbbbbbb..",
    "...bbbbbbbbbbb..",
    "................",
};
// maximize
const char* const kE116[16] = {
    "................",
    "...KKK....KKK...",
    "..KKKK....KKKK..",
    ".KK..........KK.",
    ".KK..........KK.",
    ".KK..........KK.",
    "................",
    "................",
    "................",
    "................",
    ".KK..........KK.",
    ".KK..........KK.",
    ".KK..........KK.",
    "..KKKK....KKKK..",
    "...KKK....KKK...",
    "................",
};
// pipette
const char* const kE13F[16] = {
    "................",
    "............KKK.",
    "...........KCCK.",
    ".......KKKKCCCK.",
    ".......KCCCCCK..",
    ".......KCCCCK...",
    ".......KKCCCK...",
    "......KCCKCCK...",
    ".....KCCCKKKK...",
    "....KCCCK.......",
    "...KCCCK........",
    "..KCCCK.........",
    ".KKCCK..........",
    ".KKKK...........",
    ".KKK............",
    "................",
};
// crosshair
const char* const kE0B0[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKK.KK.KKK...",
    "..KK...KK...KK..",
    "..K..........K..",
    ".KK..........KK.",
    ".K............K.",
    ".KKK........KKK.",
    ".KKK........KKK.",
    ".K............K.",
    ".KK..........KK.",
    "..K..........K..",
    "..KK...KK...KK..",
    "...KKK.KK.KKK...",
    ".....KKKKKK.....",
    "................",
};
// copy
const char* const kE0A2[16] = {
    "................",
    ".KKKKKKKKKK.....",
    ".K........K.....",
    ".K..............",
    ".K..............",
    ".K...KKKKKKKKKK.",
    ".K...KWWWWWWWWK.",
    ".K...KWWWWWWWWK.",
    ".K...KWWWWWWWWK.",
    ".K...KWWWWWWWWK.",
    ".KK..KWWWWWWWWK.",
    ".....KWWWWWWWWK.",
    ".....KWWWWWWWWK.",
    ".....KWWWWWWWWK.",
    ".....KKKKKKKKKK.",
    "................",
};
// clipboard-paste
const char* const kE3EC[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKKyyyyKKK...",
    "..KK.KKKKKK.KK..",
    "..K...KKKK...K..",
    "..K..........K..",
    "..K.............",
    "..K........K....",
    "..K........KK...",
    "..K....KKKKKKK..",
    "..K........KK...",
    "..K........K....",
    "..K.............",
    "..K..........K..",
    "..KKKKKKKKKKKK..",
    "................",
};
// rotate-cw
const char* const kE14D[16] = {
    "................",
    ".......gg.......",
    "....gggggggg.gg.",
    "...gg......gggg.",
    "..gg........ggg.",
    "..g.......ggggg.",
    "..g.............",
    ".gg.............",
    ".gg..........gg.",
    "..g..........g..",
    "..g..........g..",
    "..gg........gg..",
    "...gg......gg...",
    "....gggggggg....",
    ".......gg.......",
    "................",
};
// flip-horizontal-2
const char* const kE362[16] = {
    "................",
    "....KKKKKKKK....",
    "....KK....KK....",
    ".....KK..KK.....",
    "......KKKK......",
    ".......KK.......",
    "................",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    "................",
    ".......KK.......",
    "......KKKK......",
    ".....KK..KK.....",
    "....KK....KK....",
    "....KKKKKKKK....",
    "................",
};
// triangle-alert
const char* const kE193[16] = {
    "................",
    ".......KK.......",
    "......KKKK......",
    "......KYYK......",
    ".....KYYYKK.....",
    "....KKYYYYK.....",
    "....KYYKKYYK....",
    "...KKYYKKYYKK...",
    "...KYYYKKYYYK...",
    "..KKYYYYYYYYKK..",
    "..KYYYYYYYYYYK..",
    ".KKYYYYKKYYYYKK.",
    ".KYYYYYYYYYYYYK.",
    ".KKKKKKKKKKKKKK.",
    "..KKKKKKKKKKKK..",
    "................",
};
// circle-check
const char* const kE226[16] = {
    "................",
    ".....gggggg.....",
    "...gggLLLLggg...",
    "..ggLLLLLLLLgg..",
    "..gLLLLLLLLLLg..",
    ".ggLLLLLLLgLLgg.",
    ".gLLLLLLLggLLLg.",
    ".gLLLgLLggLLLLg.",
    ".gLLLggggLLLLLg.",
    ".gLLLLggLLLLLLg.",
    ".ggLLLLLLLLLLgg.",
    "..gLLLLLLLLLLg..",
    "..ggLLLLLLLLgg..",
    "...gggLLLLggg...",
    ".....gggggg.....",
    "................",
};
// info
const char* const kE0FE[16] = {
    "................",
    ".....bbbbbb.....",
    "...bbbCCCCbbb...",
    "..bbCCCCCCCCbb..",
    "..bCCCCCCCCCCb..",
    ".bbCCCCbbCCCCbb.",
    ".bCCCCCCCCCCCCb.",
    ".bCCCCCCCCCCCCb.",
    ".bCCCCCbbCCCCCb.",
    ".bCCCCCbbCCCCCb.",
    ".bbCCCCbbCCCCbb.",
    "..bCCCCCCCCCCb..",
    "..bbCCCCCCCCbb..",
    "...bbbCCCCbbb...",
    ".....bbbbbb.....",
    "................",
};
// circle-dot
const char* const kE349[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKK....KKK...",
    "..KK........KK..",
    "..K..........K..",
    ".KK..........KK.",
    ".K............K.",
    ".K.....KK.....K.",
    ".K.....KK.....K.",
    ".K............K.",
    ".KK..........KK.",
    "..K..........K..",
    "..KK........KK..",
    "...KKK....KKK...",
    ".....KKKKKK.....",
    "................",
};
// plus
const char* const kE141[16] = {
    "................",
    "................",
    "................",
    ".......KK.......",
    ".......KK.......",
    ".......KK.......",
    ".......KK.......",
    "...KKKKKKKKKK...",
    "...KKKKKKKKKK...",
    ".......KK.......",
    ".......KK.......",
    ".......KK.......",
    ".......KK.......",
    "................",
    "................",
    "................",
};
// minus
const char* const kE120[16] = {
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "...KKKKKKKKKK...",
    "...KKKKKKKKKK...",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
};
// eye
const char* const kE0BE[16] = {
    "................",
    "................",
    "................",
    ".....KKKKKK.....",
    "...KKWWWWWWKK...",
    "..KKWWWKKWWWKK..",
    ".KKWWWKKKKWWWKK.",
    ".KWWWKKWWKKWWWK.",
    ".KWWWKKWWKKWWWK.",
    ".KKWWWKKKKWWWKK.",
    "..KKWWWKKWWWKK..",
    "...KKWWWWWWKK...",
    ".....KKKKKK.....",
    "................",
    "................",
    "................",
};
// eye-off
const char* const kE0BF[16] = {
    "................",
    ".K..............",
    "..K.............",
    "...K...KKKK.....",
    "...KK......KK...",
    "..KKWK......KK..",
    ".KKWWWK......KK.",
    ".KWWWKKK......K.",
    ".KWWWKKWK.....K.",
    ".KKWWWKKKK...KK.",
    "..KKWWWKKWK.....",
    "...KKWWWWWKK....",
    ".....KKKKKKKK...",
    ".............K..",
    "..............K.",
    "................",
};
// waves
const char* const kE283[16] = {
    "................",
    "................",
    ".....ttt...tttt.",
    ".ttttt.ttttt..t.",
    "..tt.....t......",
    "................",
    "................",
    ".t..tttt...tttt.",
    ".tttt...tttt..t.",
    "................",
    "................",
    "......t.....tt..",
    ".t..ttttt.ttttt.",
    ".tttt...ttt.....",
    "................",
    "................",
};
// timer
const char* const kE1E0[16] = {
    "................",
    "......KKKK......",
    "................",
    ".......KK.......",
    "....KKKKKKKK....",
    "...KKWWWWWWKK...",
    "...KWWWWWWWWK...",
    "..KKWWWWWKKWKK..",
    "..KWWWWWKKWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KKWWWWWWWWKK..",
    "...KKWWWWWWKK...",
    "....KKWWWWKK....",
    ".....KKKKKK.....",
    "................",
};
// chart-line
const char* const kE2A5[16] = {
    "................",
    "................",
    ".bb.............",
    ".bb.............",
    ".bb.............",
    ".bb.........b...",
    ".bb...b....bb...",
    ".bb..bbb..bb....",
    ".bb.bb..bbb.....",
    ".bb......b......",
    ".bb.............",
    ".bb.............",
    ".bb.............",
    "..bbbbbbbbbbbb..",
    "...bbbbbbbbbbb..",
    "................",
};
// keyboard
const char* const kE284[16] = {
    "................",
    "................",
    ".KKKKKKKKKKKKKK.",
    ".KSSSSSSSSSSSSK.",
    ".KSSSSSSSSSSSSK.",
    ".KSKKSKSSKSKKSK.",
    ".KSSSSSSSSSSSSK.",
    ".KSSSKSSSSKSSSK.",
    ".KSSSKSSSSKSSSK.",
    ".KSSSSSSSSSSSSK.",
    ".KSSKKKKKKKKSSK.",
    ".KSSSSSSSSSSSSK.",
    ".KSSSSSSSSSSSSK.",
    ".KKKKKKKKKKKKKK.",
    "................",
    "................",
};
// command
const char* const kE09E[16] = {
    "................",
    "...KK......KK...",
    "..KKKK....KKKK..",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    ".....KK..KK.....",
    ".....KK..KK.....",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    "..KKKK....KKKK..",
    "...KK......KK...",
    "................",
};
// ruler
const char* const kE14F[16] = {
    "................",
    "...yyy..........",
    "..yyYYy.........",
    ".yyYYYyy........",
    ".yYYYyYYy.......",
    ".yYYYYYYyy......",
    "..yYYYYyYYy.....",
    "...yYYYYYYyy....",
    "....yYYYYyYYy...",
    ".....yYYYYYYyy..",
    "......yYYYYyYYy.",
    ".......yYYYYYYy.",
    "........yYYYYyy.",
    ".........yYYyy..",
    "..........yyy...",
    "................",
};
// download
const char* const kE0B6[16] = {
    "................",
    "................",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    "....b..bb..b....",
    ".....b.bb.b.....",
    "......bbbb......",
    ".......bb.......",
    ".bb..........bb.",
    ".bb..........bb.",
    ".bb..........bb.",
    "..bbbbbbbbbbbb..",
    "...bbbbbbbbbb...",
    "................",
};
// cable
const char* const kE4E8[16] = {
    "................",
    "....K.....K.....",
    ".KK.K...KKKKK...",
    ".KKKKK.KK...K...",
    ".KGGGK.KK...K...",
    ".KGGGK.KK...K...",
    ".KKKKK.KK...K...",
    "...K...KK...K...",
    "...K...KK...K...",
    "...K...KK.KKKKK.",
    "...K...KK.KGGGK.",
    "...K...KK.KGGGK.",
    "...K...KK.KKKKK.",
    "...KKKKK...K.KK.",
    ".....K.....K....",
    "................",
};
// list
const char* const kE10C[16] = {
    "................",
    "................",
    "................",
    ".KK..KKKKKKKKKK.",
    "................",
    "................",
    "................",
    ".....KKKKKKKKK..",
    ".....KKKKKKKKK..",
    "................",
    "................",
    "................",
    ".KK..KKKKKKKKKK.",
    "................",
    "................",
    "................",
};
// loader-circle
const char* const kE10E[16] = {
    "................",
    ".......KK.......",
    "....KKKKKK......",
    "...KK...........",
    "..KK............",
    "..K.............",
    "..K.............",
    ".KK.............",
    ".KK..........KK.",
    "..K..........K..",
    "..K..........K..",
    "..KK........KK..",
    "...KK......KK...",
    "....KKKKKKKK....",
    ".......KK.......",
    "................",
};
// circle-stop
const char* const kE087[16] = {
    "................",
    ".....rrrrrr.....",
    "...rrrRRRRrrr...",
    "..rrRRRRRRRRrr..",
    "..rRRRRRRRRRRr..",
    ".rrRRRrrrrRRRrr.",
    ".rRRRrrrrrrRRRr.",
    ".rRRRrrRRrrRRRr.",
    ".rRRRrrRRrrRRRr.",
    ".rRRRrrrrrrRRRr.",
    ".rrRRRrrrrRRRrr.",
    "..rRRRRRRRRRRr..",
    "..rrRRRRRRRRrr..",
    "...rrrRRRRrrr...",
    ".....rrrrrr.....",
    "................",
};
// arrow-down-to-line
const char* const kE45A[16] = {
    "................",
    "................",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    "...bb..bb..bb...",
    "....bb.bb.bb....",
    ".....bbbbbb.....",
    "......bbbb......",
    ".......bb.......",
    "................",
    "...bbbbbbbbbb...",
    "...bbbbbbbbbb...",
    "................",
};
// chevron-down
const char* const kE071[16] = {
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "....K......K....",
    ".....K....K.....",
    "......K..K......",
    ".......KK.......",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
};
// chevron-right
const char* const kE073[16] = {
    "................",
    "................",
    "................",
    "................",
    "......K.........",
    ".......K........",
    "........K.......",
    ".........K......",
    ".........K......",
    "........K.......",
    ".......K........",
    "......K.........",
    "................",
    "................",
    "................",
    "................",
};
// grid-3x3
const char* const kE0EC[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    ".KKKKKKKKKKKKKK.",
    ".KKKKKKKKKKKKKK.",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    ".KKKKKKKKKKKKKK.",
    ".KKKKKKKKKKKKKK.",
    ".KK..KK..KK..KK.",
    ".KK..KK..KK..KK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// file-down
const char* const kE31B[16] = {
    "................",
    "..KKKKKKKKK.....",
    "..KWWWWWWKKK....",
    "..KWWWWWWKWKK...",
    "..KWWWWWWKWWKK..",
    "..KWWWWWWKKKKK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWKKKKWWWK..",
    "..KWWWWKKWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KKKKKKKKKKKK..",
    "................",
};
// move
const char* const kE125[16] = {
    "................",
    ".......KK.......",
    "......KKKK......",
    ".....KKKKKK.....",
    ".......KK.......",
    "...K...KK...K...",
    "..KK...KK...KK..",
    ".KKKKKKKKKKKKKK.",
    ".KKKKKKKKKKKKKK.",
    "..KK...KK...KK..",
    "...K...KK...K...",
    ".......KK.......",
    ".....KKKKKK.....",
    "......KKKK......",
    ".......KK.......",
    "................",
};
// scissors
const char* const kE152[16] = {
    "................",
    "...KK...........",
    "..KKKK.......K..",
    ".KKRRKK.....K...",
    ".KKRRKK....K....",
    "..KKKK....K.....",
    "...KK.K..K......",
    ".......KK.......",
    ".......K........",
    "...KK.K.........",
    "..KKKK....K.....",
    ".KKRRKK....K....",
    ".KKRRKK.....K...",
    "..KKKK.......K..",
    "...KK...........",
    "................",
};
// pencil
const char* const kE1F9[16] = {
    "................",
    "...........KKKK.",
    "..........KKYYK.",
    ".........KKYYYK.",
    "........KKKKYKK.",
    ".......KKYYKKK..",
    "......KKYYYKK...",
    ".....KKYYYKK....",
    "....KKYYYKK.....",
    "...KKYYYKK......",
    "..KKYYYKK.......",
    ".KKYYYKK........",
    ".KKYYKK.........",
    ".KKKKK..........",
    ".KKKK...........",
    "................",
};
// lock
const char* const kE10F[16] = {
    "................",
    "......yyyy......",
    ".....yYYYYy.....",
    "....yyYYYYyy....",
    "....yYYYYYYy....",
    "....yYYYYYYy....",
    "....yYYYYYYy....",
    "..yyyyyyyyyyyy..",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    "..yyyyyyyyyyyy..",
    "................",
};
// lock-open
const char* const kE110[16] = {
    "................",
    "......yyyy......",
    ".....y....y.....",
    "....yy....yy....",
    "....y......y....",
    "....y...........",
    "....y...........",
    "..yyyyyyyyyyyy..",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    ".yyYYYYYYYYYYyy.",
    "..yyyyyyyyyyyy..",
    "................",
};
// square-function
const char* const kE22D[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KK..........KK.",
    ".KK.....KKK..KK.",
    ".KK....KK....KK.",
    ".KK....KK....KK.",
    ".KK..KKKKK...KK.",
    ".KK....KK....KK.",
    ".KK....K.....KK.",
    ".KK....K.....KK.",
    ".KK..KKK.....KK.",
    ".KK..........KK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// layers
const char* const kE104[16] = {
    "................",
    "......bbbb......",
    "....bbbCCbbb....",
    "..bbCCCCCCCCbb..",
    ".bbCCCCCCCCCCbb.",
    ".bbbCCCCCCCCbbb.",
    "...bbbCCCCbbb...",
    ".b...bbbbbb...b.",
    ".bb....bb....bb.",
    "..bbb......bbb..",
    "....bbb..bbb....",
    ".b.....bb.....b.",
    ".bbb........bb..",
    "....bbb..bbb....",
    "......bbbb......",
    "................",
};
// message-square
const char* const kE11B[16] = {
    "................",
    "..KKKKKKKKKKKK..",
    ".KKKKKKKKKKKKKK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWKKKKKKKKKKKK.",
    ".KKK............",
    ".KK.............",
    "................",
};
// message-square-plus
const char* const kE411[16] = {
    "................",
    "..KKKKKKKKKKKK..",
    ".KKKKKKKKKKKKKK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWKKWWWWWK.",
    ".KWWWWWKKWWWWWK.",
    ".KWWWKKKKKKWWWK.",
    ".KWWWWWKKWWWWWK.",
    ".KWWWWWKKWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWKKKKKKKKKKKK.",
    ".KKK............",
    ".KK.............",
    "................",
};
// blend
const char* const kE5A1[16] = {
    "................",
    ".......mmmmmm...",
    "......mmMMMMmm..",
    ".....mmMMMMMMmm.",
    ".....mMMMMMMMMm.",
    "...mmmmmmMMMMMm.",
    "..mmMmMMmmMMMMm.",
    ".mmMMmMMMmmMMMm.",
    ".mMMMmmMMMmMMmm.",
    ".mMMMMmmMMmMmm..",
    ".mMMMMMmmmmmm...",
    ".mMMMMMMMMm.....",
    ".mmMMMMMMmm.....",
    "..mmMMMMmm......",
    "...mmmmmm.......",
    "................",
};
// square-dashed
const char* const kE1CB[16] = {
    "................",
    "...K..K..K..K...",
    "..KK..K..K..KK..",
    ".KK..........KK.",
    "................",
    "................",
    ".KK..........KK.",
    "................",
    "................",
    ".KK..........KK.",
    "................",
    "................",
    ".KK..........KK.",
    "..KK..K..K..KK..",
    "...K..K..K..K...",
    "................",
};
// square-slash
const char* const kE178[16] = {
    "................",
    "...KKKKKKKKKK...",
    "..KKKKKKKKKKKK..",
    ".KK..........KK.",
    ".KK..........KK.",
    ".KK..........KK.",
    ".KK......K...KK.",
    ".KK.....K....KK.",
    ".KK....K.....KK.",
    ".KK...K......KK.",
    ".KK..........KK.",
    ".KK..........KK.",
    ".KK..........KK.",
    "..KKKKKKKKKKKK..",
    "...KKKKKKKKKK...",
    "................",
};
// square-dashed-mouse-pointer
const char* const kE50E[16] = {
    "................",
    "...K..K..K..K...",
    "..KK..K..K..KK..",
    ".KK..........KK.",
    "................",
    "................",
    ".KK..........KK.",
    "........K....KK.",
    ".......KKKK.....",
    ".KK.....K.KKKK..",
    "........KK...KK.",
    ".........K.KKKK.",
    ".KK......K.K....",
    "..KK..KK.KKK....",
    "...K..KK..KK....",
    "................",
};
// map-pin
const char* const kE115[16] = {
    "................",
    ".....rrrrrr.....",
    "....rrRRRRrr....",
    "...rrRRRRRRrr...",
    "..rrRRRrrRRRrr..",
    "..rRRRrRRrRRRr..",
    "..rRRrrRRrrRRr..",
    "..rRRRrRRrRRRr..",
    "..rrRRrrrrRRrr..",
    "...rRRRRRRRRr...",
    "...rrRRRRRRrr...",
    "....rrRRRRrr....",
    ".....rRRRRr.....",
    "......rRRr......",
    ".......rr.......",
    "................",
};
// highlighter
const char* const kE0F7[16] = {
    "................",
    "................",
    ".........K......",
    "........K.......",
    ".......K........",
    "......K.........",
    ".....KK.........",
    ".....KK.......K.",
    "....KKKK.....KK.",
    "...KKYYKK...KK..",
    "..KKYYYYKK.KK...",
    ".KKYYYYYYKKK....",
    ".KKYYYYYKK......",
    ".KKKKKKKK.......",
    "................",
    "................",
};
// eraser
const char* const kE28F[16] = {
    "................",
    ".........m......",
    ".......mmmm.....",
    "......mmMMmm....",
    ".....mmMMMMmm...",
    "....mmMMMMMMmm..",
    "...mmMMMMMMMMmm.",
    "..mmMMMMMMMMMMm.",
    ".mmMmMMMMMMMMmm.",
    ".mMMMmMMMMMMmm..",
    ".mMMMMmMMMMmm...",
    ".mmMMMMmMMmm....",
    "..mmMMMMmmm.....",
    "...mmmmmmmmmmm..",
    ".....mmmmmmmmm..",
    "................",
};
// circuit-board
const char* const kE408[16] = {
    "................",
    "...gggggggggg...",
    "..gggggggggggg..",
    ".ggLLLLLLLLgLgg.",
    ".ggLLggLLLLgLgg.",
    ".ggLggggggggLgg.",
    ".ggLgggggggLLgg.",
    ".ggLLggLLLLLLgg.",
    ".ggLLLLLLggLLgg.",
    ".ggLLgggggggLgg.",
    ".ggLggggggggLgg.",
    ".ggLgLLLLggLLgg.",
    ".ggLgLLLLLLLLgg.",
    "..gggggggggggg..",
    "...gggggggggg...",
    "................",
};
// cpu
const char* const kE0AD[16] = {
    "................",
    "....K..KK..K....",
    "...KKKKKKKKKK...",
    "..KKSSSSSSSSKK..",
    ".KKSSSSSSSSSSKK.",
    "..KSSKKKKKKSSK..",
    "..KSSKSSSSKSSK..",
    ".KKSSKSSSSKSSKK.",
    ".KKSSKSSSSKSSKK.",
    "..KSSKSSSSKSSK..",
    "..KSSKKKKKKSSK..",
    ".KKSSSSSSSSSSKK.",
    "..KKSSSSSSSSKK..",
    "...KKKKKKKKKK...",
    "....K..KK..K....",
    "................",
};
// waypoints
const char* const kE547[16] = {
    "................",
    "......bbbb......",
    "......bCCb......",
    "......bbbb......",
    ".....bbbb.......",
    "....bb..........",
    ".bbbb.......bbb.",
    ".bCbbbbbbbbbbCb.",
    ".bCbbbbbbbbbbCb.",
    ".bbb.......bbbb.",
    "..........bb....",
    ".......bbbb.....",
    "......bbbb......",
    "......bCCb......",
    "......bbbb......",
    "................",
};
// pin
const char* const kE259[16] = {
    "................",
    "....rrrrrrrr....",
    "...rrRRRRRRrr...",
    "....rrRRRRrr....",
    ".....rrRRrr.....",
    ".....rrRRrr.....",
    ".....rrRRrr.....",
    ".....rrRRrr.....",
    "....rrRRRRrr....",
    "...rRRRRRRRRr...",
    "...rRRRRRRRRr...",
    "...rrrrrrrrrr...",
    ".......rr.......",
    ".......rr.......",
    ".......rr.......",
    "................",
};
// at-sign
const char* const kE052[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKK....KKK...",
    "..KK........KK..",
    "..K..........K..",
    ".KK...KKKKK..KK.",
    ".K...KK..KK...K.",
    ".K...K....K...K.",
    ".K...K....K...K.",
    ".K...KK..KKK..K.",
    ".KK...KKKK.KKKK.",
    "..K.............",
    "..KK............",
    "...KKK....KKK...",
    ".....KKKKKK.....",
    "................",
};
// scan
const char* const kE257[16] = {
    "................",
    "...KK......KK...",
    "..KKK......KKK..",
    ".KK..........KK.",
    ".KK..........KK.",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    ".KK..........KK.",
    ".KK..........KK.",
    "..KKK......KKK..",
    "...KK......KK...",
    "................",
};
// upload
const char* const kE19E[16] = {
    "................",
    "................",
    ".......bb.......",
    "......bbbb......",
    ".....b.bb.b.....",
    "....b..bb..b....",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    ".......bb.......",
    ".bb..........bb.",
    ".bb..........bb.",
    ".bb..........bb.",
    "..bbbbbbbbbbbb..",
    "...bbbbbbbbbb...",
    "................",
};
// clipboard-check
const char* const kE219[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKKyyyyKKK...",
    "..KKyKKKKKKyKK..",
    "..KyyyKKKKyyyK..",
    "..KyyyyyyyyyyK..",
    "..KyyyyyyyyyyK..",
    "..KyyyyyyyyyyK..",
    "..KyyyyyyKyyyK..",
    "..KyyKKyKyyyyK..",
    "..KyyyKKyyyyyK..",
    "..KyyyyyyyyyyK..",
    "..KyyyyyyyyyyK..",
    "..KyyyyyyyyyyK..",
    "..KKKKKKKKKKKK..",
    "................",
};
// file-json
const char* const kE36F[16] = {
    "................",
    "..KKKKKKKKK.....",
    "..KWWWWWWKKK....",
    "..KWWWWWWKWKK...",
    "..KWWWWWWKWWKK..",
    "..KWWWWWWKKKKK..",
    "..KWWWWWWWWWWK..",
    "..KWWWKWWKWWWK..",
    "..KWWKKWWKKWWK..",
    "..KWWKKWWKKWWK..",
    "..KWWKKWWKKWWK..",
    "..KWWKKWWKKWWK..",
    "..KWWWKWWKWWWK..",
    "..KWWWWWWWWWWK..",
    "..KKKKKKKKKKKK..",
    "................",
};
// folder-plus
const char* const kE0DE[16] = {
    "................",
    "..KKKK..........",
    ".KKKKKK.........",
    ".KYYYYKKKKKKKK..",
    ".KYYYYYKKKKKKKK.",
    ".KYYYYYYYYYYYYK.",
    ".KYYYYYKKYYYYYK.",
    ".KYYYYYKKYYYYYK.",
    ".KYYYKKKKKKYYYK.",
    ".KYYYYYKKYYYYYK.",
    ".KYYYYYKKYYYYYK.",
    ".KYYYYYYYYYYYYK.",
    ".KYYYYYYYYYYYYK.",
    ".KKKKKKKKKKKKKK.",
    "................",
    "................",
};
// contrast
const char* const kE0A1[16] = {
    "................",
    ".....KKKKKK.....",
    "...KKKWWWWKKK...",
    "..KKWWWWKWWWKK..",
    "..KWWWWKKKKWWK..",
    ".KKWWWWKKWKKWKK.",
    ".KWWWWWKKWWKWWK.",
    ".KWWWWWKKWWKKWK.",
    ".KWWWWWKKWWKKWK.",
    ".KWWWWWKKWWKWWK.",
    ".KKWWWWKKWKKWKK.",
    "..KWWWWKKKKWWK..",
    "..KKWWWWKWWWKK..",
    "...KKKWWWWKKK...",
    ".....KKKKKK.....",
    "................",
};
// box
const char* const kE065[16] = {
    "................",
    "......yyyy......",
    "....yyyYYyyy....",
    "...yyYYYYYYyy...",
    "..yyYYYYYYYYyy..",
    ".yyyyYYYYYYyyyy.",
    ".yyYyyyYYyyyYyy.",
    ".yyYYYyyyyYYYyy.",
    ".yyYYYYyyYYYYyy.",
    ".yyYYYYyyYYYYyy.",
    ".yyYYYYyyYYYYyy.",
    "..yYYYYyyYYYYy..",
    "...yyYYyyYYyy...",
    "....yyyyyyyy....",
    "......yyyy......",
    "................",
};
// axis-3d
const char* const kE2FE[16] = {
    "................",
    "................",
    "..K.............",
    "..K.............",
    "..K.............",
    "..K.............",
    "..K......K......",
    "..K.............",
    "..K.............",
    "..K...K.........",
    "..K.............",
    "..KK............",
    "..KKK...........",
    "..KKKKKKKKKKKK..",
    "................",
    "................",
};
// plug-zap
const char* const kE461[16] = {
    "................",
    "................",
    "...........K....",
    "..........K.....",
    ".........KKKKK..",
    "...........KK...",
    "...........K....",
    "......K...K.....",
    "...KKK..........",
    "..KYYK..K.......",
    ".KKYYYKK........",
    "..KYYYYK........",
    "..KKYYYK........",
    "..KKKKK.........",
    ".K...K..........",
    "................",
};
// gauge
const char* const kE1BF[16] = {
    "................",
    "................",
    ".....KKKKKK.....",
    "....KKK..KKK....",
    "...K........K...",
    "..K..........K..",
    ".KK.......K..KK.",
    ".K.......KK...K.",
    ".K......KK....K.",
    ".K.....KK.....K.",
    ".K............K.",
    ".K............K.",
    ".KK..........KK.",
    "................",
    "................",
    "................",
};

// Each entry pairs a string with one of the 16-row pictures above and a number. Several entries
// point at the same picture (kE2A1, kE12E, kE14D, kE158, kE104), so an edit to a shared picture
// shows in every entry that uses it. Because the order fixes the cells, inserting an entry
// anywhere but the end moves the cell of every later entry.
const RetroIcon kRetroIcons[] = {
    {"\uE140", kE140, 0}, // play
    {"\uE16B", kE16B, 0}, // square
    {"\uE2A1", kE2A1, 0}, // undo-2
    {"\uE2A0", kE2A1, 1}, // redo-2
    {"\uE0CD", kE0CD, 0}, // file-plus
    {"\uE247", kE247, 0}, // folder-open
    {"\uE151", kE151, 0}, // save
    {"\uE17C", kE17C, 0}, // sun
    {"\uE122", kE122, 0}, // moon
    {"\uE12E", kE12E, 0}, // panel-left
    {"\uE436", kE12E, 1}, // panel-right
    {"\uE431", kE431, 0}, // panel-bottom
    {"\uE1B2", kE1B2, 0}, // x
    {"\uE070", kE070, 0}, // check
    {"\uE18E", kE18E, 0}, // trash-2
    {"\uE155", kE155, 0}, // search
    {"\uE158", kE158, 0}, // settings
    {"\uE29A", kE29A, 0}, // sliders-horizontal
    {"\uE1C3", kE1C3, 0}, // mouse-pointer-2
    {"\uE38F", kE38F, 0}, // spline
    {"\uE183", kE183, 0}, // tag
    {"\uE1B4", kE1B4, 0}, // zap
    {"\uE038", kE038, 0}, // activity
    {"\uE560", kE560, 0}, // audio-waveform
    {"\uE612", kE612, 0}, // chart-spline
    {"\uE116", kE116, 0}, // maximize
    {"\uE13F", kE13F, 0}, // pipette
    {"\uE0B0", kE0B0, 0}, // crosshair
    {"\uE0A2", kE0A2, 0}, // copy
    {"\uE3EC", kE3EC, 0}, // clipboard-paste
    {"\uE14D", kE14D, 0}, // rotate-cw
    {"\uE362", kE362, 0}, // flip-horizontal-2
    {"\uE193", kE193, 0}, // triangle-alert
    {"\uE226", kE226, 0}, // circle-check
    {"\uE0FE", kE0FE, 0}, // info
    {"\uE349", kE349, 0}, // circle-dot
    {"\uE141", kE141, 0}, // plus
    {"\uE120", kE120, 0}, // minus
    {"\uE0BE", kE0BE, 0}, // eye
    {"\uE0BF", kE0BF, 0}, // eye-off
    {"\uE283", kE283, 0}, // waves
    {"\uE1E0", kE1E0, 0}, // timer
    {"\uE2A5", kE2A5, 0}, // chart-line
    {"\uE284", kE284, 0}, // keyboard
    {"\uE09E", kE09E, 0}, // command
    {"\uE14F", kE14F, 0}, // ruler
    {"\uE0B6", kE0B6, 0}, // download
    {"\uE4E8", kE4E8, 0}, // cable
    {"\uE10C", kE10C, 0}, // list
    {"\uE10E", kE10E, 0}, // loader-circle
    {"\uE087", kE087, 0}, // circle-stop
    {"\uE45A", kE45A, 0}, // arrow-down-to-line
    {"\uE071", kE071, 0}, // chevron-down
    {"\uE073", kE073, 0}, // chevron-right
    {"\uE0EC", kE0EC, 0}, // grid-3x3
    {"\uE31B", kE31B, 0}, // file-down
    {"\uE125", kE125, 0}, // move
    {"\uE152", kE152, 0}, // scissors
    {"\uE1F9", kE1F9, 0}, // pencil
    {"\uE10F", kE10F, 0}, // lock
    {"\uE110", kE110, 0}, // lock-open
    {"\uE22D", kE22D, 0}, // square-function
    {"\uE245", kE158, 0}, // settings-2
    {"\uE14C", kE14D, 1}, // rotate-ccw
    {"\uE2EA", kE14D, 0}, // rotate-3d
    {"\uE104", kE104, 0}, // layers
    {"\uE52F", kE104, 0}, // layers-3
    {"\uE11B", kE11B, 0}, // message-square
    {"\uE411", kE411, 0}, // message-square-plus
    {"\uE5A1", kE5A1, 0}, // blend
    {"\uE1CB", kE1CB, 0}, // square-dashed
    {"\uE178", kE178, 0}, // square-slash
    {"\uE50E", kE50E, 0}, // square-dashed-mouse-pointer
    {"\uE115", kE115, 0}, // map-pin
    {"\uE0F7", kE0F7, 0}, // highlighter
    {"\uE28F", kE28F, 0}, // eraser
    {"\uE408", kE408, 0}, // circuit-board
    {"\uE0AD", kE0AD, 0}, // cpu
    {"\uE547", kE547, 0}, // waypoints
    {"\uE259", kE259, 0}, // pin
    {"\uE052", kE052, 0}, // at-sign
    {"\uE257", kE257, 0}, // scan
    {"\uE19E", kE19E, 0}, // upload
    {"\uE219", kE219, 0}, // clipboard-check
    {"\uE36F", kE36F, 0}, // file-json
    {"\uE0DE", kE0DE, 0}, // folder-plus
    {"\uE0A1", kE0A1, 0}, // contrast
    {"\uE065", kE065, 0}, // box
    {"\uE2FE", kE2FE, 0}, // axis-3d
    {"\uE461", kE461, 0}, // plug-zap
    {"\uE1BF", kE1BF, 0}, // gauge
};
// clang-format on

} // namespace

// The span views the static table itself without copying it, so it stays valid for the whole run
// and its length always equals the number of initialisers above.
std::span<const RetroIcon> retro_icons() {
    return kRetroIcons;
}

} // namespace tarvek::ui::retro
