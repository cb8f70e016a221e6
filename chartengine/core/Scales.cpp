// Scale labels: the texts and positions of the labels of one axis (numeric, ordinal, nested ordinal,
// the host's base groups, stacks), built into one record that the axis drawers use and destroy at once.
#include "data_private.h"

#include "chartengine/hbwchart.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
using hbw::AxisRecord;

// A count of zero or less still asks for one element, so a null result means that memory ran out
// and not that the array is empty.
template <class T> T *allocArray(int32_t n) {
    return static_cast<T *>(_AllocPtrClear(MEMSIZE(std::max<int32_t>(n, 1)) * sizeof(T), __FILE__, __LINE__));
}

// A null text leaves the entry as it is and counts as success; false means only that the copy
// failed. The copy belongs to the record, and DestroyScaleLabels releases it one by one as long as
// the record has no pTextBlock.
bool setText(ScaleLabels *l, int32_t i, const char *text) {
    if (!text) return true;
    char *c = AllocCloneStr(text);
    if (!c) return false;
    l->apszText[i] = c;
    return true;
}

// Every label index of an ordinal axis (groups, or series for kind 1) with its text.
std::vector<std::pair<int16_t, std::string>> ordTexts(Access *a, int16_t kind, bool keepEmpty) {
    // Walks the visible series or groups by moving the accessor's own cursor, so the caller's
    // current series or group is changed afterwards. Each text is stored with its axis index,
    // because dropping empty texts breaks the link between place in the list and index.
    std::vector<std::pair<int16_t, std::string>> out;
    int16_t n = kind == 1 ? AccSeriesCount(a) : AccGroupsCount(a);
    char buf[HBW_LABELSIZE];
    for (int16_t i = 0; i < n; ++i) {
        // Emptied on each turn, so that an item whose cursor move or label fails reads as blank
        // and does not repeat the text of the item before it.
        buf[0] = '\0';
        if (kind == 1) {
            if (AccSetCurSeries(a, i) == 0) AccSeriesItemAsString(a, buf);
        } else if (AccSetCurGroups(a, i) == 0) {
            AccGroupsItemAsString(a, buf);
        }
        if (buf[0] || keepEmpty) out.emplace_back(i, buf);
    }
    return out;
}

// With fill 0 each label stands in the middle of its own slot; otherwise the labels run from one
// end of the axis to the other. For length 100 and 4 labels, fill 0 gives 12, 37, 62 and 87 when
// truncated. For length 90 and 4 labels, another fill gives 0, 30, 60 and 90.
void fillPositions(ScaleLabels *l, int32_t k, int16_t fill, double length, int lines, bool rounded) {
    double spacing, first;
    if (fill == 0) {
        spacing = k > 0 ? length / k : 0.0;
        first = spacing / 2;
    } else {
        spacing = k > 1 ? length / (k - 1) : 0.0;
        first = 0.0;
    }
    // Runs to k inclusive, because a record has one closing entry after its labels. That entry
    // gets the position one spacing further on. The nCount test keeps the inner loop inside the
    // array, as the closing entry is a single one even when each label has several lines.
    for (int32_t i = 0; i <= k; ++i) {
        double p = first + i * spacing;
        int16_t v = hbw::clampI16(rounded ? hbw::roundAway(p) : std::trunc(p));
        for (int j = 0; j < lines && i * lines + j < l->nCount; ++j) l->anPos[i * lines + j] = v;
    }
}

// Cuts a text into lines of about width w at blanks.
std::vector<std::string> wrap(const std::string &text, int lines, size_t w) {
    // The result has exactly as many strings as lines, empty ones included, so callers can index
    // it by line. "North East Region" in 2 lines with w 9 is cut at the blank at 5 and gives
    // "North" and "East Region".
    std::vector<std::string> out;
    std::string rest = text;
    for (int line = 0; line < lines; ++line) {
        // The last line takes whatever is left, however long, so no text is lost. After a rest
        // that fits has been taken, the following lines come out empty.
        if (line == lines - 1 || rest.size() <= w) {
            out.push_back(rest);
            rest.clear();
            continue;
        }
        size_t cut;
        // A rest as long as all lines together is cut at the first blank from w on, which makes
        // this line longer than w but leaves less for the last one. A shorter rest is cut at the
        // last blank before w, and only when there is none at the next blank after it.
        if (rest.size() >= size_t(lines) * w) {
            cut = rest.find(' ', w);
        } else {
            cut = w > 0 ? rest.rfind(' ', w - 1) : std::string::npos;
            if (cut == std::string::npos) cut = rest.find(' ', w);
        }
        // A rest without a usable blank stays whole on this line; words are not split.
        if (cut == std::string::npos) cut = rest.size();
        out.push_back(rest.substr(0, cut));
        size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
    return out;
}

}  // namespace

extern "C" {

// The count includes the closing entry, so a caller with k labels asks for k + 1. The text block
// and anTick stay null here; only numLabels adds them. A partly built record can go to
// DestroyScaleLabels, since the record starts cleared and each pointer is tested there.
ScaleLabels *CreateScaleLabels(int16_t count) {
    if (count < 1) return nullptr;
    auto *l = static_cast<ScaleLabels *>(_AllocPtrClear(sizeof(ScaleLabels), __FILE__, __LINE__));
    if (!l) return nullptr;
    l->nCount = count;
    l->apszText = allocArray<char *>(count);
    l->anPos = allocArray<int16_t>(count);
    l->apnMDIndex = allocArray<int16_t *>(count);
    l->anHalfSpan = allocArray<int16_t>(count);
    if (!l->apszText || !l->anPos || !l->apnMDIndex || !l->anHalfSpan) {
        DestroyScaleLabels(l);
        return nullptr;
    }
    return l;
}

void DestroyScaleLabels(ScaleLabels *l) {
    if (!l) return;
    // The texts have one of two owners. With a text block they are pointers into it and must not
    // be released singly; without one each text is a clone of its own. A record must not mix the
    // two kinds.
    if (l->pTextBlock) _FreePtr(l->pTextBlock, __FILE__, __LINE__);
    else if (l->apszText)
        for (int16_t i = 0; i < l->nCount; ++i)
            if (l->apszText[i]) FreeCloneStr(l->apszText[i]);
    if (l->apnMDIndex)
        for (int16_t i = 0; i < l->nCount; ++i)
            if (l->apnMDIndex[i]) _FreePtr(l->apnMDIndex[i], __FILE__, __LINE__);
    for (void *p : {static_cast<void *>(l->apszText), static_cast<void *>(l->anPos), static_cast<void *>(l->anTick),
                    static_cast<void *>(l->apnMDIndex), static_cast<void *>(l->anHalfSpan)})
        if (p) _FreePtr(p, __FILE__, __LINE__);
    _FreePtr(l, __FILE__, __LINE__);
}

// The caller supplies nDivs + 2 bytes, one for each tick from 0 to nDivs + 1, and gets 1 where a
// label belongs. Negative skips are set to 0 in the axis record itself, so the call changes the
// axis as well as the map.
int16_t BuildLabelMap(void *axis, uint8_t *flags, int16_t *count) {
    if (!axis || !flags) return HBW_BADARG;
    auto &ax = *static_cast<AxisRecord *>(axis);
    ax.nSkip = std::max<int16_t>(ax.nSkip, 0);
    ax.nSkipStart = std::max<int16_t>(ax.nSkipStart, 0);
    ax.nSkipEnd = std::max<int16_t>(ax.nSkipEnd, 0);
    int32_t divs = std::max<int16_t>(ax.nDivs, 0);
    // Skips at the two ends that together would leave no tick are both dropped, which also keeps
    // the count below from going negative.
    if (ax.nSkipStart + ax.nSkipEnd > divs + 1) ax.nSkipStart = ax.nSkipEnd = 0;
    std::memset(flags, 0, size_t(divs + 2));
    // This is the number of ticks left after both end skips, divided by skip + 1 and rounded up.
    // With 9 divisions there are 11 ticks; a skip of 1 and no end skips gives (9 + 1 + 2) / 2 = 6
    // labels, at ticks 0, 2, 4, 6, 8 and 10.
    int32_t skip = ax.nSkip, k = (divs + skip - ax.nSkipEnd - ax.nSkipStart + 2) / (skip + 1);
    k = std::max(k, 0);
    for (int32_t i = 0; i < k; ++i) {
        // A descending axis counts from the last tick backwards, so when the skip does not divide
        // evenly the labels keep their spacing from that end.
        int32_t idx = ax.bDescending ? divs + 1 - ax.nSkipEnd - i * (skip + 1) : ax.nSkipStart + i * (skip + 1);
        if (idx >= 0 && idx <= divs + 1) flags[idx] = 1;
    }
    bool first = flags[0], last = flags[divs + 1];
    switch (ax.nEndMode) {
    case 0: break;
    case 1: first = true, last = false; break;
    case 2: first = false, last = true; break;
    case 3: first = last = false; break;
    default: first = last = true; break;
    }
    // End modes 1 and 2 name one end of the axis; on a descending axis the two ends change places.
    // Mode 0 keeps what the skips gave and is left out.
    if (ax.nEndMode != 0 && ax.bDescending) std::swap(first, last);
    // The count moves only when a flag really changes, so k stays equal to the number of set
    // flags. numLabels sizes its record by it.
    auto apply = [&](int32_t idx, bool on) {
        if (bool(flags[idx]) == on) return;
        flags[idx] = on;
        k += on ? 1 : -1;
    };
    apply(0, first);
    apply(divs + 1, last);
    if (count) *count = int16_t(k);
    return 0;
}

static ScaleLabels *numLabels(Graph *g, Access *a, AxisRecord &ax, double length, int16_t logarithmic,
                              int16_t format, bool odd) {
    int32_t divs = std::max<int16_t>(ax.nDivs, 0);
    // Keeps the label count with its closing entry, at most divs + 3, within the int16_t that
    // CreateScaleLabels takes.
    if (divs > 32000) return nullptr;
    std::vector<uint8_t> flags(size_t(divs + 2));
    int16_t k = 0;
    BuildLabelMap(&ax, flags.data(), &k);
    ScaleLabels *l = CreateScaleLabels(int16_t(k + 1));
    if (!l) return nullptr;
    int32_t slots = odd ? divs + 2 : std::max<int16_t>(k, 1);
    l->pTextBlock = static_cast<char *>(_AllocPtrClear(MEMSIZE(slots) * HBW_LABELSIZE, __FILE__, __LINE__));
    l->anTick = allocArray<int16_t>(divs + 2);
    if (!l->pTextBlock || !l->anTick) {
        DestroyScaleLabels(l);
        return nullptr;
    }
    for (int32_t i = 0; i < std::min<int32_t>(k + 1, slots); ++i) l->apszText[i] = l->pTextBlock + i * HBW_LABELSIZE;
    // The loop above may also have given the closing entry a piece of the block; it is set back to
    // null so that k labels are followed by an entry without text.
    l->apszText[k] = nullptr;
    // Format 1 on a regular axis is replaced by one that suits the whole part of the range: a
    // range of 50,000 takes format 23, one of 20,000,000 takes 35, and one up to 10,000 keeps 1.
    // Subtype 3 comes before the size test. Odd axes keep the format they were given.
    if (!odd && format == 1) {
        double r = std::fabs(std::trunc(ax.fEnd - ax.fStart));
        format = g && g->look.subType == 3 ? 11 : r >= 1e9 ? 17 : r >= 1e7 ? 35 : r <= 10000 ? 1 : 23;
    }
    double range = ax.fEnd - ax.fStart;
    // Value of tick i: whole steps from the origin end; an odd axis starts with its partial interval.
    auto tickValue = [&](int32_t i) {
        if (i == 0) return ax.fStart;
        if (i == divs + 1) return ax.fEnd;
        if (!odd) return ax.fStart + i * (ax.bDescending ? -ax.fStep : ax.fStep);
        // An odd axis places tick 1 after its partial interval and goes on in whole steps. With
        // fMin 0, fFirst 3 and fStep 10 the inner ticks are 3, 13 and 23. A partial interval of
        // practically zero counts as a full step, or tick 1 would fall on the end tick.
        double firstInner;
        if (ax.bDescending) firstInner = ax.fMax - (std::fabs(ax.fLast) > hbw::kTiny ? ax.fLast : ax.fStep);
        else firstInner = ax.fMin + (std::fabs(ax.fFirst) > hbw::kTiny ? ax.fFirst : ax.fStep);
        return firstInner + (i - 1) * (ax.bDescending ? -ax.fStep : ax.fStep);
    };
    auto posOf = [&](double v) { return range == 0.0 ? int16_t(0) : hbw::clampI16(std::trunc((v - ax.fStart) / range * length)); };
    const DataInfo *in = a && a->storage ? &a->storage->info : nullptr;
    auto write = [&](int32_t label, int32_t tick) {
        double v = tickValue(tick);
        // A logarithmic axis holds exponents: the value 2 is shown as 100. Positions are still
        // worked out from v, not from the shown number.
        double shown = logarithmic ? std::pow(10.0, v) : v;
        char *buf = l->apszText[label];
        // Formats from 60 on go to the host when it has a format procedure. The text is emptied
        // before the call and closed in its last byte after it, whatever the host wrote.
        if (format >= 60 && in && in->formatProc) {
            buf[0] = '\0';
            in->formatProc(shown, buf, HBW_LABELSIZE, format, ax.nLabelObject, int16_t(label), -3, in->user);
            buf[HBW_LABELSIZE - 1] = '\0';
        } else {
            StdFormat(shown, uint16_t(format), buf);
        }
        l->anPos[label] = tick == 0 ? 0 : tick == divs + 1 ? hbw::clampI16(std::trunc(length)) : posOf(v);
    };
    // Entry 0 is kept free for the first tick when that has a label. The inner labels are written
    // first, then the two ends, but their entries still follow the order of the ticks. After the
    // loop, label is the entry of the last tick.
    int32_t label = flags[0] ? 1 : 0;
    for (int32_t i = 1; i <= divs; ++i)
        if (flags[size_t(i)]) write(label++, i);
    if (flags[0]) write(0, 0);
    if (flags[size_t(divs + 1)]) write(label, divs + 1);
    for (int32_t i = 0; i <= divs + 1; ++i) {
        if (odd) l->anTick[i] = i == 0 ? 0 : i == divs + 1 ? hbw::clampI16(std::trunc(length)) : posOf(tickValue(i));
        else if (i == divs + 1) {
            // The far end is where its label stands, also when the last interval is shorter than a step
            // (an axis drawn with fewer divisions than its scale has).
            l->anTick[i] = range == 0.0 ? 0 : hbw::clampI16(std::trunc(length));
        } else {
            // Negating the step on a descending axis matches a range that runs downwards, so the
            // positions stay positive: step 10, range -50 and length 200 put tick 2 at -20 / -50 *
            // 200 = 80.
            double step = ax.bDescending ? -ax.fStep : ax.fStep;
            l->anTick[i] = range == 0.0 ? 0 : hbw::clampI16(std::trunc(i * step / range * length));
        }
    }
    return l;
}

ScaleLabels *BuildNumScaleLabels(Graph *g, Access *a, void *axis, double length, int16_t logarithmic, int16_t format) {
    if (!axis) return nullptr;
    return numLabels(g, a, *static_cast<AxisRecord *>(axis), length, logarithmic, format, false);
}

ScaleLabels *BuildOddNumScaleLabels(Access *a, void *axis, double length, int16_t logarithmic, int16_t format) {
    if (!axis) return nullptr;
    return numLabels(nullptr, a, *static_cast<AxisRecord *>(axis), length, logarithmic, format, true);
}

// Groups or series without a text are dropped and the rest are spread evenly, so a position does
// not tell the axis index: 5 groups of which one is blank are laid out like 4.
// BuildOrdScaleLabelsExact keeps the indexes.
ScaleLabels *BuildOrdScaleLabels(Access *a, int16_t fill, double length, int16_t kind) {
    if (!a) return nullptr;
    auto texts = ordTexts(a, kind, false);
    int32_t k = int32_t(texts.size());
    ScaleLabels *l = CreateScaleLabels(int16_t(k + 1));
    if (!l) return nullptr;
    for (int32_t i = 0; i < k; ++i)
        if (!setText(l, i, texts[size_t(i)].second.c_str())) {
            DestroyScaleLabels(l);
            return nullptr;
        }
    fillPositions(l, k, fill, length, 1, false);
    return l;
}

ScaleLabels *BuildOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t kind, int16_t first,
                                      int16_t endOffset, int16_t step, int16_t wrapOn, int16_t lines) {
    if (!a) return nullptr;
    int32_t n = kind == 1 ? AccSeriesCount(a) : AccGroupsCount(a);
    if (first < 0) first = 0;
    if (endOffset < 0) endOffset = 0;
    if (step < 1) step = 1;
    if (first + endOffset > n) first = endOffset = 0;
    if (first >= step) first = 0;
    if (lines < 1) lines = 1;
    // Rounds (n - endOffset - first) / step up. With 10 items, first 1 and step 3 this is 11 / 3 =
    // 3 labels, for the items 1, 4 and 7.
    int32_t k = (n - endOffset + step - first - 1) / step;
    if (k <= 0 || int64_t(k) * lines + 1 > 32767) return nullptr;
    auto all = ordTexts(a, kind, true);
    std::vector<std::string> texts;
    size_t longest = 1;
    for (int32_t i = 0; i < k; ++i) {
        int32_t idx = first + i * step;
        texts.push_back(idx < int32_t(all.size()) ? all[size_t(idx)].second : std::string());
        longest = std::max(longest, texts.back().size());
    }
    ScaleLabels *l = CreateScaleLabels(int16_t(k * lines + 1));
    if (!l) return nullptr;
    size_t w = (longest + size_t(lines) - 1) / size_t(lines);
    for (int32_t i = 0; i < k; ++i) {
        if (lines == 1) {
            if (!setText(l, i, texts[size_t(i)].c_str())) return DestroyScaleLabels(l), nullptr;
        } else if (wrapOn == 1) {
            auto parts = wrap(texts[size_t(i)], lines, w);
            for (int j = 0; j < lines; ++j)
                if (!setText(l, i * lines + j, parts[size_t(j)].c_str())) return DestroyScaleLabels(l), nullptr;
        }
    }
    // The spacing comes from all n items and not from the k labels, so a skipped label leaves its
    // place open. With 10 items, length 200 and fill 0 the spacing is 20 and the offset 10, which
    // puts items 1, 4 and 7 at 30, 90 and 150 and the closing entry at 210.
    double spacing = fill == 0 ? length / n : n > 1 ? length / (n - 1) : 0.0;
    double offset = fill == 0 ? spacing / 2 : 0.0;
    for (int32_t i = 0; i < k; ++i) {
        int16_t p = hbw::clampI16(hbw::roundAway((first + i * step) * spacing + offset));
        for (int j = 0; j < lines; ++j) l->anPos[i * lines + j] = p;
    }
    l->anPos[k * lines] = hbw::clampI16(hbw::roundAway((first + (k - 1) * step + step) * spacing + offset));
    return l;
}

ScaleLabels *BuildOrdGeneral(DrawEnvironment *e, void *axis, Access *a, double length, int16_t kind) {
    if (!axis || !a) return nullptr;
    auto &ax = *static_cast<AxisRecord *>(axis);
    switch (ax.nOrdLabelMode) {
    case 1: return BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, 0, 0, 0, ax.bWrap, 1);
    // Here nSkip is the step itself, so 3 labels every third item; in BuildLabelMap an nSkip of 3
    // passes over three ticks and labels every fourth.
    case 2: return BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, ax.nSkipStart, ax.nSkipEnd, ax.nSkip, ax.bWrap, 1);
    case 3: {
        // The automatic mode first builds all labels so that GetSkip can judge them, releases
        // them, and builds again with the start and step it answered. Both are also written back
        // to the axis record; the end skip is not used.
        ScaleLabels *all = BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, 0, 0, 0, ax.bWrap, 1);
        if (!all) return nullptr;
        int16_t start = 0, end = 0, skip = 1;
        GetSkip(e, axis, hbw::clampI16(length), all, 0, &start, &end, &skip, 1);
        DestroyScaleLabels(all);
        ax.nSkip = skip;
        ax.nSkipStart = start;
        return BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, start, 0, skip, ax.bWrap, 1);
    }
    default: return BuildOrdScaleLabels(a, ax.nFill, length, kind);
    }
}

// Takes over the inner record: it is destroyed on every path, success included, so the caller must
// not use or release it afterwards.
ScaleLabels *BuildMDOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t, int16_t, int16_t, int16_t,
                                        int16_t, int16_t lines, ScaleLabels *inner) {
    if (!a || !a->storage) {
        DestroyScaleLabels(inner);
        return nullptr;
    }
    if (lines < 1) lines = 1;
    int L = a->storage->info.levelCount, base = std::max<int>(a->curLevel, 1);
    if (L < base || L > HBW_MAXLEVELS) {
        DestroyScaleLabels(inner);
        return nullptr;
    }
    // Odometer over the levels from the outermost down to the current one, inner level fastest.
    struct Found {
        std::string text;
        std::vector<int16_t> path;
    };
    std::vector<Found> found;
    std::vector<int16_t> path(HBW_MAXLEVELS, 1);
    const int16_t *first = a->storage->info.firstMembers;
    // Members count from 1, and a first member given by the host only sets where the count starts.
    // When a level overflows it returns to 1, not to its first member.
    for (int lv = base; lv <= L; ++lv) path[size_t(lv - 1)] = first ? std::max<int16_t>(first[lv - 1], 1) : 1;
    int64_t guard = 0;
    char buf[HBW_LABELSIZE];
    int32_t limit = AccMDShownLabelCount(a);
    // The search ends when enough labels are found, when the outermost level overflows, or after
    // 100,000 steps, since combinations without a text are passed over and do not count towards
    // the limit.
    while (guard++ < 100000 && int32_t(found.size()) < std::max(limit, 1)) {
        AccMDPathLabel(a, path.data(), buf);
        if (buf[0]) found.push_back({buf, path});
        int lv = base;
        // With 3 members at the current level and 2 above it, the paths run (1,1), (2,1), (3,1),
        // (1,2), (2,2), (3,2). The next step carries past the outermost level and ends the loop.
        for (; lv <= L; ++lv) {
            int16_t size = AccMDLevelDim(a, int16_t(lv));
            if (++path[size_t(lv - 1)] <= size) break;
            path[size_t(lv - 1)] = 1;
        }
        if (lv > L) break;
    }
    int32_t k = int32_t(found.size());
    if (k == 0 || int64_t(k) * lines + 1 > 32767) {
        DestroyScaleLabels(inner);
        return nullptr;
    }
    ScaleLabels *l = CreateScaleLabels(int16_t(k * lines + 1));
    if (!l) {
        DestroyScaleLabels(inner);
        return nullptr;
    }
    for (int32_t i = 0; i < k; ++i) {
        if (!setText(l, i * lines, found[size_t(i)].text.c_str())) {
            DestroyScaleLabels(inner);
            DestroyScaleLabels(l);
            return nullptr;
        }
        // Each label keeps its member path, because the next level out receives this record as its
        // inner one and finds its runs by comparing these paths.
        auto *idx = allocArray<int16_t>(HBW_MAXLEVELS);
        if (!idx) {
            DestroyScaleLabels(inner);
            DestroyScaleLabels(l);
            return nullptr;
        }
        std::memcpy(idx, found[size_t(i)].path.data(), HBW_MAXLEVELS * 2);
        l->apnMDIndex[i * lines] = idx;
    }
    if (!inner) {
        fillPositions(l, k, fill, length, lines, true);
    } else {
        // Each label sits midway over the run of inner labels that share its index at this level.
        int32_t innerCount = inner->nCount - 1, label = 0;
        for (int32_t i = 0; i < innerCount && label < k;) {
            int16_t *ip = inner->apnMDIndex[i];
            int32_t j = i;
            while (j + 1 < innerCount && inner->apnMDIndex[j + 1] && ip &&
                   inner->apnMDIndex[j + 1][base - 1] == ip[base - 1])
                ++j;
            // A run whose inner labels stand from 10 to 50 gives the middle 30 and the half span
            // 20. The half span is stored only at the first line of a label.
            int16_t mid = int16_t((inner->anPos[i] + inner->anPos[j]) / 2);
            for (int m = 0; m < lines; ++m) l->anPos[label * lines + m] = mid;
            l->anHalfSpan[label * lines] = int16_t(inner->anPos[j] - mid);
            ++label;
            i = j + 1;
        }
        l->anPos[k * lines] = inner->anPos[innerCount];
        DestroyScaleLabels(inner);
    }
    a->labelCounter = int16_t(k);
    return l;
}

ScaleLabels *BuildTalvexMDOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t kind) {
    if (!a) return nullptr;
    int32_t n = kind == 1 ? AccSeriesCount(a) : AccGroupsCount(a);
    if (n <= 0) return nullptr;
    ScaleLabels *l = CreateScaleLabels(int16_t(n + 1));
    if (!l) return nullptr;
    char buf[HBW_LABELSIZE];
    for (int16_t i = 0; i < n; ++i) {
        buf[0] = '\0';
        // An item whose text cannot be read keeps a null text and the loop goes on; only a failed
        // copy gives up the record.
        if ((kind == 1 ? AccSetCurSeries(a, i) : AccSetCurGroups(a, i)) == 0 &&
            AccTalvexMDBaseGroupsItemAsString(a, buf) == 0 && !setText(l, i, buf)) {
            DestroyScaleLabels(l);
            return nullptr;
        }
    }
    double spacing = fill == 0 ? length / n + 1 : n > 1 ? length / n : 0.0;
    double first = fill == 0 ? spacing / 2 : 0.0;
    for (int32_t i = 0; i <= n; ++i) l->anPos[i] = hbw::clampI16(std::trunc(first + i * spacing));
    return l;
}

ScaleLabels *BuildOrdScaleLabelsExactFromStacks(Graph *g, Access *a) {
    if (!hbw::live(g) || !a || !a->storage) return nullptr;
    int16_t stacks = std::max<int16_t>(g->layerCount, 1);
    ScaleLabels *l = CreateScaleLabels(int16_t(stacks + 1));
    if (!l) return nullptr;
    int16_t row = 0, col = 0;
    DLGetStacksHeaderPos(g, &row, &col);
    char buf[HBW_LABELSIZE];
    for (int16_t s = 0; s < stacks; ++s) {
        // Each stack has its page, and its label is the same header cell on that page. A layer
        // beyond the stored pages reads page 0. Only texts are filled in; the positions keep their
        // cleared zeros.
        int16_t page = s < a->storage->pageCount && a->storage->pages ? a->storage->pages[s] : 0;
        CellRecord c;
        GetCellRecord(page, row, col, &c);
        GetCellAsString(&c, buf);
        if (!setText(l, s, buf)) {
            DestroyScaleLabels(l);
            return nullptr;
        }
    }
    return l;
}

}  // extern "C"
