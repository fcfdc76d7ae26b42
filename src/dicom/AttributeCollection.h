#pragma once
// Data sets and their elements: AttributeSet (one data set), AttributeCollection (its
// elements, addressed by group and element), AttributeItem (one element: Value, ValueText)
// and AttributeSetCollection (the items of a sequence, or the matches of a find).
// Value forms are fixed in DicomTypes.h.
#include "dicom/DicomTypes.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class DcmItem;
class AttributeSet;
class AttributeSetCollection;

namespace Dicom {
// The shared state behind an AttributeSet or a ViewerImage: one DCMTK item plus the
// character set its texts are in. Internal; callers use the classes below.
struct DataSetState;
}

// One element of a data set. A light handle: it reads the element when asked, so it always
// shows the element as it is now (a value read before is kept with the data set until the
// next write). Made by AttributeCollection::Item.
class AttributeItem {
public:
    // Null when the element is absent; see DicomTypes.h for the forms.
    QVariant Value() const;
    // The value as one text: several values joined by "\" (`joined` true) or only the
    // first value (`joined` false); an absent element gives the empty text.
    QString ValueText(bool joined = true) const;
    // The sequence items (copies) of an SQ element; an empty collection when absent or not SQ.
    AttributeSetCollection Sequence() const;
    bool Exists() const;
    QString VR() const; // two letters, empty when absent
    int Group() const { return group_; }
    int Element() const { return element_; }

    // Same as the owning collection's Add(Group(), Element(), value).
    void setValue(const QVariant &value);

private:
    friend class AttributeCollection;
    AttributeItem(std::shared_ptr<Dicom::DataSetState> s, int g, int e)
        : state_(std::move(s)), group_(g), element_(e) {}
    std::shared_ptr<Dicom::DataSetState> state_;
    int group_;
    int element_;
};

// The elements of one data set. A handle sharing the data set with its owner.
class AttributeCollection {
public:
    // The element (group, element); never fails, an absent element gives a Null Value.
    AttributeItem Item(long group, long element) const;
    // Adds the element or replaces it, with the VR of the data dictionary (UN-known private
    // elements take LO, or UN when binary). A value that does not suit the VR raises.
    void Add(long group, long element, const QVariant &value);
    // Same with the VR given as two letters ("LO"); an unknown VR text raises.
    void AddWithVR(long group, long element, const QString &vr, const QVariant &value);
    // Removes the element; nothing happens when it is absent.
    void Remove(long group, long element);
    // Number of top-level elements.
    int Count() const;
    // Values read once are kept until the next Add, AddWithVR or Remove. Code that changes
    // the data set through the toolkit directly calls this afterwards.
    void Reread() const;

private:
    friend class AttributeSet;
    friend class AttributeItem;
    friend class ViewerImage;
    explicit AttributeCollection(std::shared_ptr<Dicom::DataSetState> s) : state_(std::move(s)) {}
    std::shared_ptr<Dicom::DataSetState> state_;
};

// One data set (a find identifier or match, a sequence item, a retire request). Copies of an
// AttributeSet share the same data; `Clone()` makes an independent copy.
class AttributeSet {
public:
    AttributeSet(); // a new empty data set, character set none (ASCII)
    AttributeSet Clone() const;

    AttributeCollection Attributes() const;

    // Named properties, read and written through the elements they stand for.
    QVariant Name() const;             // (0010,0010)
    void setName(const QVariant &v);
    QVariant PatientID() const;        // (0010,0020)
    void setPatientID(const QVariant &v);
    QVariant Sex() const;              // (0010,0040)
    void setSex(const QVariant &v);
    QVariant DateOfBirth() const;      // (0010,0030)
    void setDateOfBirth(const QVariant &v);
    QVariant StudyDescription() const; // (0008,1030)
    void setStudyDescription(const QVariant &v);
    QVariant StudyUID() const;         // (0020,000D)
    void setStudyUID(const QVariant &v);
    QVariant AccessionNumber() const;  // (0008,0050)
    void setAccessionNumber(const QVariant &v);

    // The Specific Character Set the texts of this set are in (empty: ASCII).
    QString CharacterSet() const;

    // Internal: for the layer's own classes.
    explicit AttributeSet(std::shared_ptr<Dicom::DataSetState> s) : state_(std::move(s)) {}
    const std::shared_ptr<Dicom::DataSetState> &state() const { return state_; }

private:
    std::shared_ptr<Dicom::DataSetState> state_;
};

// An ordered list of data sets, 1-based. Iterable with range-for.
class AttributeSetCollection {
public:
    AttributeSet Item(int index) const; // raises for an index outside 1..Count
    int Count() const { return int(items_.size()); }
    void Add(const AttributeSet &set) { items_.append(set); }
    void RemoveAll() { items_.clear(); }

    QList<AttributeSet>::const_iterator begin() const { return items_.cbegin(); }
    QList<AttributeSet>::const_iterator end() const { return items_.cend(); }

private:
    QList<AttributeSet> items_;
};
Q_DECLARE_METATYPE(AttributeSetCollection)
