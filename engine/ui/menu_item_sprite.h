// Picture buttons: a menu item showing one of three nodes, normal, selected (while pressed) and
// disabled. Missing selected or disabled pictures fall back to the normal one. The item takes
// the normal picture's size, and the pictures sit at its bottom-left corner.
#pragma once

#include <string>

#include "engine/menu_item.h"

namespace engine {

class MenuItemSprite : public MenuItem {
 public:
  static MenuItemSprite* create(Node* normal, Node* selected, const Callback& callback);
  static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr,
                                const Callback& callback = nullptr);
  bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const Callback& callback);

  // Replacing a picture removes the old one from the item.
  void setNormalImage(Node* image);
  void setSelectedImage(Node* image);
  void setDisabledImage(Node* image);
  Node* getNormalImage() const { return normal_; }
  Node* getSelectedImage() const { return selected_; }
  Node* getDisabledImage() const { return disabled_; }

  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

 protected:
  void updateImagesVisibility();

 private:
  void replace(Node*& slot, Node* image, int tag);

  Node* normal_ = nullptr;  // children, retained by the tree
  Node* selected_ = nullptr;
  Node* disabled_ = nullptr;
};

// The same with picture files, or sprite-frame names via the *FrameName setters.
class MenuItemImage : public MenuItemSprite {
 public:
  // The tint of the pressed look when the selected picture is the normal one.
  static constexpr Color3B kPressedShade{190, 190, 190};

  static MenuItemImage* create(const std::string& normal, const std::string& selected,
                               const Callback& callback);
  static MenuItemImage* create(const std::string& normal, const std::string& selected,
                               const std::string& disabled = {},
                               const Callback& callback = nullptr);
  bool initWithNormalImage(const std::string& normal, const std::string& selected,
                           const std::string& disabled, const Callback& callback);

  void setNormalSpriteFrameName(const std::string& name);
  void setSelectedSpriteFrameName(const std::string& name);
  void setDisabledSpriteFrameName(const std::string& name);
};

}  // namespace engine
