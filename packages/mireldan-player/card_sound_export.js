
export { CardSound };
